// The plain content of a recordset: its columns and its rows with their pending
// changes. The persisted formats write and read this; Recordset::OpenData opens it.
#pragma once

#include <string>
#include <vector>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/Variant.h"

namespace Ado {

struct ColumnInfo {
  std::string Name;
  DataTypeEnum Type = adVarWChar;
  int DefinedSize = 0;
  int Precision = 0;
  int NumericScale = 0;
  int Attributes = adFldUpdatable | adFldIsNullable | adFldMayBeNull;  // FieldAttributeEnum
  std::string BaseTable;                                               // BASETABLENAME
  std::string BaseColumn;                                              // BASECOLUMNNAME
  bool AutoIncrement = false;
  bool Key = false;  // part of the row key
};

enum class RowState { Unchanged, Modified, Inserted, Deleted };

struct RowData {
  std::vector<Variant> Values;    // one per column
  std::vector<Variant> Original;  // values as first read, for Modified and Deleted rows
  RowState State = RowState::Unchanged;
};

struct RecordsetData {
  std::vector<ColumnInfo> Columns;
  std::vector<RowData> Rows;
  // Set by a reader asked to leave out each row's trailing NULL values: a row's
  // Values may then be shorter than Columns, the missing ones NULL.
  bool TrailingNullsLeftOut = false;
};

// Leaves out the trailing NULLs of R's Values and gives back the room they took.
void LeaveOutTrailingNulls(RowData& R);

}  // namespace Ado
