// The numeric vocabulary of the database services: data types, cursor, lock and
// command kinds, schema rowset numbers, field and property attribute bits, and
// the HRESULT-style error codes carried by EOleException. Values are the published
// ones callers store and compare, so they are fixed here once.
#pragma once

#include <cstdint>

namespace Ado {

enum DataTypeEnum : int {
  adEmpty = 0,
  adSmallInt = 2,
  adInteger = 3,
  adSingle = 4,
  adDouble = 5,
  adCurrency = 6,
  adDate = 7,
  adBSTR = 8,
  adIDispatch = 9,
  adError = 10,
  adBoolean = 11,
  adVariant = 12,
  adIUnknown = 13,
  adDecimal = 14,
  adTinyInt = 16,
  adUnsignedTinyInt = 17,
  adUnsignedSmallInt = 18,
  adUnsignedInt = 19,
  adBigInt = 20,
  adUnsignedBigInt = 21,
  adFileTime = 64,
  adGUID = 72,
  adBinary = 128,
  adChar = 129,
  adWChar = 130,
  adNumeric = 131,
  adUserDefined = 132,
  adDBDate = 133,
  adDBTime = 134,
  adDBTimeStamp = 135,
  adChapter = 136,
  adPropVariant = 138,
  adVarNumeric = 139,
  adVarChar = 200,
  adLongVarChar = 201,
  adVarWChar = 202,
  adLongVarWChar = 203,
  adVarBinary = 204,
  adLongVarBinary = 205,
  adArray = 0x2000,
};

enum CursorLocationEnum : int {
  adUseNone = 1,
  adUseServer = 2,
  adUseClient = 3,
  adUseClientBatch = 3
};

enum CursorTypeEnum : int {
  adOpenUnspecified = -1,
  adOpenForwardOnly = 0,
  adOpenKeyset = 1,
  adOpenDynamic = 2,
  adOpenStatic = 3,
};

enum LockTypeEnum : int {
  adLockUnspecified = -1,
  adLockReadOnly = 1,
  adLockPessimistic = 2,
  adLockOptimistic = 3,
  adLockBatchOptimistic = 4,
};

// Command kinds, or-ed with execute options in the Options argument of Open/Execute.
enum CommandTypeEnum : int {
  adCmdUnspecified = -1,
  adCmdText = 1,
  adCmdTable = 2,
  adCmdStoredProc = 4,
  adCmdUnknown = 8,
  adCmdFile = 256,
  adCmdTableDirect = 512,
};

enum ExecuteOptionEnum : int {
  adOptionUnspecified = -1,
  adAsyncExecute = 16,
  adAsyncFetch = 32,
  adAsyncFetchNonBlocking = 64,
  adExecuteNoRecords = 128,
};

enum ObjectStateEnum : int {
  adStateClosed = 0,
  adStateOpen = 1,
  adStateConnecting = 2,
  adStateExecuting = 4,
  adStateFetching = 8,
};

enum ConnectModeEnum : int {
  adModeUnknown = 0,
  adModeRead = 1,
  adModeWrite = 2,
  adModeReadWrite = 3,
  adModeShareDenyRead = 4,
  adModeShareDenyWrite = 8,
  adModeShareExclusive = 12,
  adModeShareDenyNone = 16,
  adModeRecursive = 4194304,
};

enum IsolationLevelEnum : int {
  adXactUnspecified = -1,
  adXactChaos = 16,
  adXactReadUncommitted = 256,
  adXactBrowse = 256,
  adXactCursorStability = 4096,
  adXactReadCommitted = 4096,
  adXactRepeatableRead = 65536,
  adXactSerializable = 1048576,
  adXactIsolated = 1048576,
};

enum XactAttributeEnum : int {
  adXactNone = 0,
  adXactCommitRetaining = 131072,
  adXactAbortRetaining = 262144,
  adXactAsyncPhaseOne = 524288,
  adXactSyncPhaseOne = 1048576,
};

enum EditModeEnum : int { adEditNone = 0, adEditInProgress = 1, adEditAdd = 2, adEditDelete = 4 };

// Field attribute bits as the callers test them.
enum FieldAttributeEnum : int {
  adFldMayDefer = 0x2,
  adFldUnknownUpdatable = 0x4,
  adFldUpdatable = 0x8,
  adFldFixed = 0x10,
  adFldIsNullable = 0x20,
  adFldMayBeNull = 0x40,
  adFldLong = 0x80,
  adFldRowID = 0x100,
  adFldRowVersion = 0x2000,
  adFldKeyColumn = 0x8000,
};

// Field Status values.
enum FieldStatusEnum : int { adFieldOK = 0, adFieldCantConvertValue = 2, adFieldIsNull = 3 };

// Arguments of Recordset::Supports.
enum CursorOptionEnum : int {
  adHoldRecords = 256,
  adMovePrevious = 512,
  adBookmark = 8192,
  adApproxPosition = 16384,
  adUpdateBatch = 65536,
  adResync = 131072,
  adNotify = 262144,
  adFind = 524288,
  adSeek = 4194304,
  adIndex = 8388608,
  adAddNew = 16778240,
  adDelete = 16779264,
  adUpdate = 16809984,
};

enum AffectEnum : int {
  adAffectCurrent = 1,
  adAffectGroup = 2,
  adAffectAll = 3,
  adAffectAllChapters = 4
};
enum ResyncEnum : int { adResyncUnderlyingValues = 1, adResyncAllValues = 2 };
enum SearchDirectionEnum : int { adSearchBackward = -1, adSearchForward = 1 };
enum SeekEnum : int {
  adSeekFirstEQ = 1,
  adSeekLastEQ = 2,
  adSeekAfterEQ = 4,
  adSeekAfter = 8,
  adSeekBeforeEQ = 16,
  adSeekBefore = 32,
};
// Record groups accepted by Recordset::SetFilter instead of a criteria text.
enum FilterGroupEnum : int {
  adFilterNone = 0,
  adFilterPendingRecords = 1,
  adFilterAffectedRecords = 2,
  adFilterFetchedRecords = 3,
  adFilterConflictingRecords = 5,
};
// Bits of the recordset property "Update Resync".
enum CEResyncEnum : int {
  adResyncNone = 0,
  adResyncAutoIncrement = 1,
  adResyncConflicts = 2,
  adResyncUpdates = 4,
  adResyncInserts = 8,
  adResyncAll = 15,
};
enum MarshalOptionsEnum : int { adMarshalAll = 0, adMarshalModifiedOnly = 1 };
enum PersistFormatEnum : int { adPersistADTG = 0, adPersistXML = 1 };
enum StreamTypeEnum : int { adTypeBinary = 1, adTypeText = 2 };
enum StreamReadEnum : int { adReadAll = -1, adReadLine = -2 };
enum StreamWriteEnum : int { adWriteChar = 0, adWriteLine = 1 };
enum ParameterDirectionEnum : int {
  adParamUnknown = 0,
  adParamInput = 1,
  adParamOutput = 2,
  adParamInputOutput = 3,
  adParamReturnValue = 4,
};
// Property attribute bits. Writable properties carry adPropWritable (the mark the
// callers test) together with adPropWrite.
enum PropertyAttributesEnum : int {
  adPropNotSupported = 0,
  adPropRequired = 1,
  adPropOptional = 2,
  adPropWritable = 4,
  adPropRead = 512,
  adPropWrite = 1024,
};

enum SchemaEnum : int {
  adSchemaProviderSpecific = -1,
  adSchemaAsserts = 0,
  adSchemaCatalogs = 1,
  adSchemaCharacterSets = 2,
  adSchemaCollations = 3,
  adSchemaColumns = 4,
  adSchemaCheckConstraints = 5,
  adSchemaConstraintColumnUsage = 6,
  adSchemaConstraintTableUsage = 7,
  adSchemaKeyColumnUsage = 8,
  adSchemaReferentialContraints = 9,
  adSchemaReferentialConstraints = 9,
  adSchemaTableConstraints = 10,
  adSchemaColumnsDomainUsage = 11,
  adSchemaIndexes = 12,
  adSchemaColumnPrivileges = 13,
  adSchemaTablePrivileges = 14,
  adSchemaUsagePrivileges = 15,
  adSchemaProcedures = 16,
  adSchemaSchemata = 17,
  adSchemaSQLLanguages = 18,
  adSchemaStatistics = 19,
  adSchemaTables = 20,
  adSchemaTranslations = 21,
  adSchemaProviderTypes = 22,
  adSchemaViews = 23,
  adSchemaViewColumnUsage = 24,
  adSchemaViewTableUsage = 25,
  adSchemaProcedureParameters = 26,
  adSchemaForeignKeys = 27,
  adSchemaPrimaryKeys = 28,
  adSchemaProcedureColumns = 29,
  adSchemaDBInfoKeywords = 30,
  adSchemaDBInfoLiterals = 31,
  adSchemaCubes = 32,
  adSchemaDimensions = 33,
  adSchemaHierarchies = 34,
  adSchemaLevels = 35,
  adSchemaMeasures = 36,
  adSchemaProperties = 37,
  adSchemaMembers = 38,
  adSchemaTrustees = 39,
  adSchemaFunctions = 40,
  adSchemaActions = 41,
  adSchemaCommands = 42,
  adSchemaSets = 43,
};

// Catalog vocabulary.
enum SortOrderEnum : int { adSortAscending = 1, adSortDescending = 2 };
enum KeyTypeEnum : int { adKeyPrimary = 1, adKeyForeign = 2, adKeyUnique = 3 };
enum ColumnAttributesEnum : int { adColFixed = 1, adColNullable = 2 };
enum AllowNullsEnum : int {
  adIndexNullsAllow = 0,
  adIndexNullsDisallow = 1,
  adIndexNullsIgnore = 2
};

// Error codes (EOleException::ErrorCode and Error::Number). 32-bit signed, as the
// callers hold them.
constexpr int32_t HResult(uint32_t Code) {
  return static_cast<int32_t>(Code);
}
inline constexpr int32_t E_FAIL_ = HResult(0x80004005);                  // unspecified
inline constexpr int32_t DB_E_BADBOOKMARK = HResult(0x80040E0E);         // bookmark invalid
inline constexpr int32_t DB_E_ERRORSINCOMMAND = HResult(0x80040E14);     // SQL rejected
inline constexpr int32_t DB_E_CANTCONVERTVALUE = HResult(0x80040E07);    // value conversion
inline constexpr int32_t DB_E_DELETEDROW = HResult(0x80040E23);          // row gone
inline constexpr int32_t DB_E_INTEGRITYVIOLATION = HResult(0x80040E2F);  // constraint
inline constexpr int32_t DB_E_NOTABLE = HResult(0x80040E37);             // no such table
inline constexpr int32_t DB_E_CONCURRENCYVIOLATION = HResult(0x80040E38);
inline constexpr int32_t DB_SEC_E_AUTH_FAILED = HResult(0x80040E4D);  // login refused
inline constexpr int32_t DB_E_NOTSUPPORTED = HResult(0x80040E53);
inline constexpr int32_t DB_E_DATAOVERFLOW = HResult(0x80040E57);  // value too large
// Another session holds what is needed (a writer's lock, a compaction): retrying later
// may succeed.
inline constexpr int32_t DB_E_RESOURCELOCKED = HResult(0x80040E92);
inline constexpr int32_t adErrInvalidArgument = HResult(0x800A0BB9);      // 3001
inline constexpr int32_t adErrNoCurrentRecord = HResult(0x800A0BCD);      // 3021 BOF/EOF
inline constexpr int32_t adErrIllegalOperation = HResult(0x800A0C93);     // 3219
inline constexpr int32_t adErrFeatureNotAvailable = HResult(0x800A0CB3);  // 3251
inline constexpr int32_t adErrItemNotFound = HResult(0x800A0CC1);         // 3265
inline constexpr int32_t adErrObjectInCollection = HResult(0x800A0D27);   // 3367
inline constexpr int32_t adErrObjectClosed = HResult(0x800A0E78);         // 3704
inline constexpr int32_t adErrObjectOpen = HResult(0x800A0E79);           // 3705
inline constexpr int32_t adErrProviderNotFound = HResult(0x800A0E7A);     // 3706
inline constexpr int32_t adErrDataConversion = HResult(0x800A0D5D);       // 3421
// A database to be made exists already ("Database already exists.").
inline constexpr int32_t adErrDatabaseExists = adErrObjectInCollection;

}  // namespace Ado
