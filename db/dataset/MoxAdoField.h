// Per-column information of an open recordset, read once per open so that field
// definitions and posts never go back to the column property collections.
#pragma once

#include <cstdint>
#include <string>

struct TMoxAdoField {
  int32_t Attributes = 0;  // the provider's field attribute bits
  int32_t DefinedSize = 0;
  std::string Name;
  int32_t DataType = 0;  // the provider's data type
  uint8_t NumericScale = 0;
  uint8_t Precision = 0;
  int32_t Status = 0;
  std::string BaseColumnName;
  std::string BaseTableName;
  std::string BaseSchemaName;
  std::string BaseCatalogName;
  bool IsAutoIncrement = false;
};
