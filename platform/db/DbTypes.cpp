/*
 * Turns field types into names, sorts dataset states into write and edit states, and raises the
 * data layer's errors.
 */
#include "platform/db/DbTypes.h"

const char* FieldTypeName(TFieldType Type) {
  // Indexed by the enum's value, so the names must stay in TFieldType's order; a value past the
  // end, such as 23, reads as Unknown.
  static const char* const kNames[] = {
      "Unknown", "String",    "SmallInt",   "Integer",  "Word", "Boolean",
      "Float",   "Currency",  "BCD",        "Date",     "Time", "DateTime",
      "Bytes",   "VarBytes",  "AutoInc",    "Blob",     "Memo", "Graphic",
      "FmtMemo", "FixedChar", "WideString", "Largeint", "Guid"};
  int i = static_cast<int>(Type);
  if (i < 0 || i >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "Unknown";
  return kNames[i];
}

bool IsWriteState(TDataSetState State) {
  switch (State) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

bool IsEditState(TDataSetState State) {
  return State == dsEdit || State == dsInsert || State == dsSetKey;
}

void DatabaseError(const std::string& Message) {
  throw EDatabaseError(Message);
}
