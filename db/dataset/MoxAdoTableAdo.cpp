// Value tables between the dataset's enumerations and the database services.
#include "db/dataset/detail/MoxAdoTableAdo.h"

#include <utility>

#include "platform/rtl/SysUtils.h"

namespace MoxAdoTableAdo {

// The enumerator's ordinal is the index into the table, with no range check, so the order of
// TCmdType and the order of the values must change together. Ordinal 2 gives 1, for example.
// Ordinals 1 and 7 both give 8, so the number alone cannot be turned back into one enumerator.
int CmdTypeToAdo(TCmdType V) {
  static const int Values[] = {-1, 8, 1, 2, 4, 256, 512, 8};
  return Values[V];
}

// CurTypeFromAdo undoes this mapping only while the enumerators run adOpenUnspecified,
// adOpenForwardOnly, adOpenKeyset, adOpenDynamic, adOpenStatic: ordinal 2 gives 1, which reads
// back as adOpenKeyset.
int CurTypeToAdo(TCurType V) {
  static const int Values[] = {-1, 0, 1, 2, 3};
  return Values[V];
}

// Ordinals 1 to 4 map to themselves, but ordinal 0 must become -1, so a plain cast would not do.
int LckTypeToAdo(TLckType V) {
  static const int Values[] = {-1, 1, 2, 3, 4};
  return Values[V];
}

int ExeTypeToAdo(TExeType V) {
  // The first four values are single bits and can be combined, as 16 | 32 = 48. The last, -1, has
  // every bit set and would swallow whatever it is combined with.
  static const int Values[] = {16, 32, 64, 128, -1};
  return Values[V];
}

Ado::CursorOptionEnum SuppoToAdo(TSuppo V) {
  // The entries follow TSuppo's ordinals, not the numeric order of the ADO constants, so a new
  // enumerator needs its entry at the same position.
  static const Ado::CursorOptionEnum Values[] = {
      Ado::adHoldRecords, Ado::adMovePrevious,   Ado::adAddNew,      Ado::adDelete, Ado::adUpdate,
      Ado::adBookmark,    Ado::adApproxPosition, Ado::adUpdateBatch, Ado::adResync, Ado::adNotify,
      Ado::adFind,        Ado::adSeek,           Ado::adIndex};
  return Values[V];
}

// The numbers skip 4, so the result cannot be computed from the ordinal. Any other filter type
// yields 0 instead of an error.
int FilterGroupToAdo(TFilterType V) {
  switch (V) {
    case adFilterPendingRecords:
      return 1;
    case adFilterAffectedRecords:
      return 2;
    case adFilterFetchedRecords:
      return 3;
    case adFilterConflictingRecords:
      return 5;
    default:
      return 0;
  }
}

TCurType CurTypeFromAdo(int V) {
  switch (V) {
    case 0:
      return adOpenForwardOnly;
    case 1:
      return adOpenKeyset;
    case 2:
      return adOpenDynamic;
    case 3:
      return adOpenStatic;
    // Takes in -1 and any number outside 0 to 3, so an unexpected value never becomes an invalid
    // enumerator.
    default:
      return adOpenUnspecified;
  }
}

TLckType LckTypeFromAdo(int V) {
  switch (V) {
    case 1:
      return adLockReadOnly;
    case 2:
      return adLockPessimistic;
    case 3:
      return adLockOptimistic;
    case 4:
      return adLockBatchOptimistic;
    default:
      return adLockUnspecified;
  }
}

Ado::SchemaEnum SchemaFromName(const std::string& Name) {
  // Names carry no adSchema prefix, and both spellings of the referential entry are accepted, each
  // with its own constant.
  static const std::pair<const char*, Ado::SchemaEnum> Names[] = {
      {"Asserts", Ado::adSchemaAsserts},
      {"Catalogs", Ado::adSchemaCatalogs},
      {"CharacterSets", Ado::adSchemaCharacterSets},
      {"Collations", Ado::adSchemaCollations},
      {"Columns", Ado::adSchemaColumns},
      {"CheckConstraints", Ado::adSchemaCheckConstraints},
      {"ConstraintColumnUsage", Ado::adSchemaConstraintColumnUsage},
      {"ConstraintTableUsage", Ado::adSchemaConstraintTableUsage},
      {"KeyColumnUsage", Ado::adSchemaKeyColumnUsage},
      {"ReferentialContraints", Ado::adSchemaReferentialContraints},
      {"ReferentialConstraints", Ado::adSchemaReferentialConstraints},
      {"TableConstraints", Ado::adSchemaTableConstraints},
      {"ColumnsDomainUsage", Ado::adSchemaColumnsDomainUsage},
      {"Indexes", Ado::adSchemaIndexes},
      {"ColumnPrivileges", Ado::adSchemaColumnPrivileges},
      {"TablePrivileges", Ado::adSchemaTablePrivileges},
      {"UsagePrivileges", Ado::adSchemaUsagePrivileges},
      {"Procedures", Ado::adSchemaProcedures},
      {"Schemata", Ado::adSchemaSchemata},
      {"SQLLanguages", Ado::adSchemaSQLLanguages},
      {"Statistics", Ado::adSchemaStatistics},
      {"Tables", Ado::adSchemaTables},
      {"Translations", Ado::adSchemaTranslations},
      {"ProviderTypes", Ado::adSchemaProviderTypes},
      {"Views", Ado::adSchemaViews},
      {"ViewColumnUsage", Ado::adSchemaViewColumnUsage},
      {"ViewTableUsage", Ado::adSchemaViewTableUsage},
      {"ProcedureParameters", Ado::adSchemaProcedureParameters},
      {"ForeignKeys", Ado::adSchemaForeignKeys},
      {"PrimaryKeys", Ado::adSchemaPrimaryKeys},
      {"ProcedureColumns", Ado::adSchemaProcedureColumns},
      {"DBInfoKeywords", Ado::adSchemaDBInfoKeywords},
      {"DBInfoLiterals", Ado::adSchemaDBInfoLiterals},
      {"Cubes", Ado::adSchemaCubes},
      {"Dimensions", Ado::adSchemaDimensions},
      {"Hierarchies", Ado::adSchemaHierarchies},
      {"Levels", Ado::adSchemaLevels},
      {"Measures", Ado::adSchemaMeasures},
      {"Properties", Ado::adSchemaProperties},
      {"Members", Ado::adSchemaMembers},
      {"Trustees", Ado::adSchemaTrustees},
      {"Functions", Ado::adSchemaFunctions},
      {"Actions", Ado::adSchemaActions},
      {"Commands", Ado::adSchemaCommands},
      {"Sets", Ado::adSchemaSets},
  };
  for (const auto& [Text, Value] : Names)
    if (SameText(Name, Text)) return Value;
  // An unmatched name, including an empty or misspelt one, raises no error here and is treated as
  // provider specific.
  return Ado::adSchemaProviderSpecific;
}

TFieldType AdoTypeToFieldType(int AdoType) {
  // adArray is a flag added to the element type, so it is tested first: 8192 + 3 for an array of
  // adInteger equals no case below and would end as ftUnknown.
  if (AdoType & Ado::adArray) return ftBlob;
  switch (AdoType) {
    case Ado::adSmallInt:
    case Ado::adTinyInt:
      return ftSmallint;
    case Ado::adInteger:
    case Ado::adUnsignedInt:
      return ftInteger;
    case Ado::adSingle:
    case Ado::adDouble:
    case Ado::adDecimal:
    case Ado::adNumeric:
    case Ado::adVarNumeric:
      return ftFloat;
    // Kept apart from the ftFloat group because WriteModifiedLines sends ftCurrency through
    // FromCurrency and ftFloat as a plain floating-point value.
    case Ado::adCurrency:
      return ftCurrency;
    case Ado::adDate:
    case Ado::adDBDate:
      return ftDate;
    case Ado::adBSTR:
    case Ado::adChar:
    case Ado::adWChar:
    case Ado::adVarChar:
    case Ado::adVarWChar:
      return ftString;
    case Ado::adBoolean:
      return ftBoolean;
    case Ado::adUnsignedTinyInt:
    case Ado::adUnsignedSmallInt:
      return ftWord;
    case Ado::adBigInt:
    case Ado::adUnsignedBigInt:
      return ftLargeint;
    case Ado::adFileTime:
    case Ado::adDBTimeStamp:
      return ftDateTime;
    // GUIDs share ftBytes with raw binary, so the type alone does not separate them;
    // WriteModifiedLines asks IsGuidField and sends a GUID as text.
    case Ado::adGUID:
    case Ado::adBinary:
    case Ado::adVarBinary:
      return ftBytes;
    case Ado::adDBTime:
      return ftTime;
    // Long text must stay apart from long binary: on writing, ftMemo goes out as a string and
    // ftBlob as a byte array.
    case Ado::adLongVarChar:
    case Ado::adLongVarWChar:
      return ftMemo;
    case Ado::adLongVarBinary:
      return ftBlob;
    default:
      return ftUnknown;
  }
}

}  // namespace MoxAdoTableAdo
