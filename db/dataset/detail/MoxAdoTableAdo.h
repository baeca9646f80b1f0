// The dataset's settings as database-services values and back, and the field
// type of each service data type. Private to the dataset.
#pragma once

#include <string>

#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/AdoConsts.h"

namespace MoxAdoTableAdo {

// Precision that marks a GUID column's field definition.
constexpr int GuidPrecision = 47554944;
inline constexpr const char* GuidChars = "-0123456789ABCDEFabcdef{}";

int CmdTypeToAdo(TCmdType V);
int CurTypeToAdo(TCurType V);
int LckTypeToAdo(TLckType V);
int ExeTypeToAdo(TExeType V);
Ado::CursorOptionEnum SuppoToAdo(TSuppo V);
int FilterGroupToAdo(TFilterType V);
TCurType CurTypeFromAdo(int V);
TLckType LckTypeFromAdo(int V);
// Schema rowset names without their common prefix ("Tables", "Columns", ...),
// without regard to case; any other name is the provider-specific schema.
Ado::SchemaEnum SchemaFromName(const std::string& Name);
TFieldType AdoTypeToFieldType(int AdoType);

}  // namespace MoxAdoTableAdo
