// The XML persisted recordset format (adPersistXML): the rowset schema format that
// other software reads. An "xml" root declares the schema (s:), data type (dt:),
// rowset (rs:) and row (z:) namespaces; s:Schema id="RowsetSchema" describes the
// "row" element with one s:AttributeType per column (name, rs:number, nullability,
// updatability, base table and column, key and auto-increment marks) and its
// s:datatype (dt:type, rs:dbtype, dt:maxLength, rs:precision, rs:scale,
// rs:fixedlength, rs:maybenull, rs:long); rs:data holds one z:row per row with one
// attribute per non-null value, and pending changes as rs:insert, rs:update (with
// rs:original) and rs:delete, in row order. An updated row lists its values over
// those of its original; a column it set to null is named by an rs:forcenull child.
//
// Values are written as text: numbers in invariant form (doubles in
// their shortest exact form), Booleans "True"/"False", dates in ISO 8601 with as
// many fraction digits as the value needs (a time zone suffix in a file read is
// ignored: the values carry none), bytes in base64, text escaped (control
// characters as character references). A value whose kind differs from its
// column's type is written in its text form and read back by the column's type;
// the binary format keeps such values, and Empty apart from Null, exactly.
#pragma once

#include <string>
#include <string_view>

#include "platform/ado/RecordsetData.h"

namespace Ado {

std::string SaveRecordsetXml(const RecordsetData& Data);
// With TrimTrailingNulls the rows leave out their trailing NULLs
// (RecordsetData::TrailingNullsLeftOut).
RecordsetData LoadRecordsetXml(std::string_view Content, bool TrimTrailingNulls = false);

}  // namespace Ado
