// The compact binary persisted recordset format (adPersistADTG).
//
// Layout, version 1. All integers little-endian; "str" is a u32 byte count and the
// bytes (any bytes, no terminator). Nothing refers to an offset.
//
//   offset size  field
//   0      1     0x4D
//   1      1     version (1)
//   2      3     "TG!"
//   5      4     0D 0A 1A 0A   (shows line-ending translation or text-mode cuts)
//   9      4     u32 column count
//   13     8     u64 row count
//   21           columns, then rows, then the trailer "END!" (nothing after it)
//
// Column:  str Name; i32 Type (DataTypeEnum), i32 DefinedSize, i32 Precision,
//          i32 NumericScale, i32 Attributes (FieldAttributeEnum bits);
//          str BaseTable; str BaseColumn; u8 flags (1 auto-increment, 2 key).
// Row:     u8 state (0 unchanged, 1 modified, 2 inserted, 3 deleted);
//          u32 n, n values (n <= column count);
//          u32 m, m original values (m is 0 or the column count).
// Value:   u8 kind, then by kind:
//          0 empty, 1 null: nothing     2 integer: i32      3 big integer: i64
//          4 double: IEEE f64 bits      5 currency: f64     6 Boolean: u8 0 or 1
//          7 text: str                  8 bytes: str        9 date-time: f64
//          10 array: u32 count, values (nested at most 16 deep)
//
// The reader checks every count and length against the bytes that remain before it
// allocates, so damaged content ends in RaisePersistError, never in a large
// allocation or a read past the end.
#pragma once

#include <string>
#include <string_view>

#include "platform/ado/RecordsetData.h"

namespace Ado {

inline constexpr int kBinaryPersistVersion = 1;

std::string SaveRecordsetBinary(const RecordsetData& Data);
// With TrimTrailingNulls the rows leave out their trailing NULLs
// (RecordsetData::TrailingNullsLeftOut).
RecordsetData LoadRecordsetBinary(std::string_view Content, bool TrimTrailingNulls = false);

}  // namespace Ado
