// Private to the layer: error raising, the provider interface (Provider.h), date
// texts, connection-string items, the provider-neutral catalog table (stored
// queries and dates) and the parsing of stored queries' parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/RecordsetData.h"
#include "platform/ado/Sql.h"
#include "platform/ado/Variant.h"
#include "platform/ado/detail/Provider.h"

namespace Ado {

class Connection;

// Raises EOleException; when Conn is given the failure is recorded in its Errors.
[[noreturn]] void Raise(int32_t Number, const std::string& Description, Connection* Conn = nullptr,
                        const std::string& Source = {}, int32_t NativeError = 0);

namespace Detail {

inline constexpr const char* kProviderSource = "Mox.Ado";
inline constexpr const char* kBadArgument =
    "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
    "another.";
inline constexpr const char* kObjectClosed = "Operation is not allowed when the object is closed.";
inline constexpr const char* kObjectOpen = "Operation is not allowed when the object is open.";
inline constexpr const char* kReadOnlyDatabase = "Cannot update. Database or object is read-only.";
inline constexpr const char* kDeletedRow =
    "Row handle referred to a deleted row or a row marked for deletion.";
// Waiting for another writer's lock timed out, or a compaction holds the file.
inline constexpr const char* kDatabaseBusy = "The database is busy";
inline constexpr const char* kDatabaseCompacting = "The database is being compacted";

// "1,050,000,000".
std::string GroupedNumber(int64_t Value);
// Raises the refusal (DB_E_DATAOVERFLOW) of a value of Size bytes where the row
// leaves Room.
[[noreturn]] void RaiseTooBig(const std::string& Column, int64_t Size, int64_t Room);

// ISO date text and back ("yyyy-mm-dd hh:nn:ss[.zzz]", date or time alone).
std::string DateToIso(TDateTime Value, DataTypeEnum Type);
bool IsoToDate(std::string_view Text, TDateTime& Value);
// Month/day/year text with an optional time (criteria and Jet SQL #dates#).
bool ParseUsDate(std::string_view Text, TDateTime& Value);
// Current local time as ISO text, for the catalog's dates.
std::string NowIso();

// A GUID in the braced upper-case form ("{0123ABCD-...}") from its text or its 16
// bytes; raises DB_E_CANTCONVERTVALUE naming Column when it is neither.
std::string NormalizeGuid(const ColumnInfo* Column, const Variant& Value);
[[noreturn]] void CannotConvert(const ColumnInfo* Column, const Variant& Value);
bool IsIntegerType(DataTypeEnum T);
bool IsFloatType(DataTypeEnum T);
bool IsDateType(DataTypeEnum T);
bool IsBinaryType(DataTypeEnum T);
// Text as a number; raises CannotConvert when it is none.
double TextToDouble(const ColumnInfo* Column, const Variant& Value);

// The default in the provider's form: text in double quotes, numbers as they are,
// dates #m/d/yyyy h:nn:ss#; empty for NULL or none.
std::string JetDefaultText(const TableColumn& C);

// Stored queries of the catalog table.
struct StoredQuery {
  std::string Name;
  std::string Sql;  // as given, with its PARAMETERS clause
  std::string DateCreated, DateModified;
};
std::vector<StoredQuery> ReadStoredQueries(Session& S);
bool FindStoredQuery(Session& S, std::string_view Name, StoredQuery* Query);
// The catalog table's record of an object (Kind "T" table, "P" query, "I" index):
// Written replaces it (dates and flags), Forget removes it.
void WriteCatalogEntry(Session& S, const char* Kind, const std::string& Parent,
                       const std::string& Name, const std::string* Definition, int Flags,
                       bool Created);
void ForgetCatalogEntry(Session& S, const char* Kind, const std::string& Name,
                        const std::string& Parent = {});
// Table dates: created (and modified) now, or modified now.
void TouchTable(Session& S, const std::string& Name, bool Create);

// A query text split into its parameter declarations and the statement, with the
// references to the parameters rewritten to numbered markers (?1, ?2 ...) and the
// rest written by the dialect (nullptr: as SQLite reads it).
struct ParsedQuery {
  struct Param {
    std::string Name;
    ColumnType Type;
  };
  std::vector<Param> Params;
  std::string Sql;
};
ParsedQuery ParseQuery(std::string_view Text, const SqlDialect* Dialect = nullptr);

// name=value items of a connection string, split at ";" outside quoted values; a
// value quoted with " or ' is given without its quotes, doubled quotes made single.
std::vector<std::pair<std::string, std::string>> SplitConnectionString(const std::string& S);
std::string ConnectionItem(const std::string& ConnectionString, std::string_view Name);
// A value quoted as needed for a connection string.
std::string QuoteConnectionItem(const std::string& Value);

}  // namespace Detail
}  // namespace Ado
