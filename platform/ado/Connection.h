// An open session on one database through a provider. The embedded provider
// "Microsoft.Jet.OLEDB.4.0" keeps its data in an SQLite 3 file (any extension);
// "PostgreSQL" reaches a database on a PostgreSQL server (Providers.h has its
// connection string items); "MSPersist" opens no file and serves recordsets
// persisted to files. Opening never creates a database (Catalog::Create does).
#pragma once

#include <memory>
#include <string>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/Errors.h"
#include "platform/ado/Properties.h"
#include "platform/ado/Variant.h"

namespace Ado {

class Recordset;
namespace Detail {
class Session;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // "2.8": the version of the services' object model.
  std::string Version() const;

  // Settings (put and get). Mode and Provider may only change while closed
  // (adErrObjectOpen otherwise); CursorLocation is the location of the recordsets
  // that Execute returns; the timeouts are stored.
  int CommandTimeout() const;
  void SetCommandTimeout(int Value);  // seconds, default 30; SQLite's busy timeout
  int ConnectionTimeout() const;
  void SetConnectionTimeout(int Value);  // default 15
  CursorLocationEnum CursorLocation() const;
  void SetCursorLocation(CursorLocationEnum Value);  // default adUseServer
  ConnectModeEnum Mode() const;
  void SetMode(ConnectModeEnum Value);  // default adModeUnknown (read-write)
  IsolationLevelEnum IsolationLevel() const;
  void SetIsolationLevel(IsolationLevelEnum Value);  // default adXactCursorStability
  int Attributes() const;
  void SetAttributes(int Value);  // XactAttributeEnum bits; stored
  // Setting the provider (ProgID, optionally with a ".1" suffix) replaces the
  // property collection with that provider's initialisation properties; an unknown
  // name raises adErrProviderNotFound "Provider cannot be found. It may not be
  // properly installed.".
  std::string Provider() const;
  void SetProvider(const std::string& Value);  // default "Microsoft.Jet.OLEDB.4.0"
  // "name=value;..." items; "Provider" selects the provider, the others set the
  // provider properties of the same name (names compared without regard to case,
  // values may be enclosed in double or single quotes). Reading it while open gives
  // the full string with every initialisation property.
  std::string ConnectionString() const;
  void SetConnectionString(const std::string& Value);
  std::string DefaultDatabase() const;
  void SetDefaultDatabase(const std::string& Value);  // empty: the file's own ("main")

  ObjectStateEnum State() const;  // adStateClosed or adStateOpen (opens are synchronous)
  bool IsOpen() const { return State() == adStateOpen; }

  // Opens with ConnectionString (when given it replaces the one put before; empty
  // uses the one put before). UserID and Password, when not empty, override the
  // "User ID"/"Password" properties. Options other than -1 (adAsyncConnect) are
  // ignored. Failures of the embedded provider (each also recorded in Errors):
  //  - a missing file: "Could not find file '<full path>'";
  //  - a file that is not an SQLite database: "Unrecognized database format '<path>'";
  //  - a non-empty "Jet OLEDB:Database Password": refused, this provider does not encrypt;
  //  - a user other than "Admin"/empty, or a non-empty password without a system
  //    database: "Not a valid account name or password." (DB_SEC_E_AUTH_FAILED).
  // A file the process may not write, or Mode adModeRead, opens read-only and sets
  // the property "Read-Only Data Source" to True. The server provider reports the
  // server's own failures ("password authentication failed for user ...").
  void Open(const std::string& ConnectionString = {}, const std::string& UserID = {},
            const std::string& Password = {}, int Options = -1);
  // Closes; rolls back open transactions. Recordsets opened on the connection keep
  // their in-memory rows but fail with adErrObjectClosed when they need the file.
  void Close();

  // Nested levels are savepoints. Each returns or acts on the current level.
  int BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  int TransactionLevel() const;

  // Runs SQL (Jet-style DDL accepted, see Sql.h), a table name (adCmdTable) or a
  // stored query name (adCmdStoredProc). Returns an open, read-only, forward-only
  // recordset for row-returning statements, else a closed one.
  std::shared_ptr<Recordset> Execute(const std::string& CommandText, int* RecordsAffected = nullptr,
                                     int Options = adCmdUnspecified);

  // Schema rowsets: adSchemaTables, adSchemaColumns, adSchemaIndexes,
  // adSchemaProcedures, adSchemaProcedureParameters, adSchemaViews,
  // adSchemaPrimaryKeys, adSchemaProviderTypes. Restrictions are omitted (Empty) or a
  // variant array whose elements are Empty/"" (no restriction) or a value that the
  // corresponding restriction column must equal. Others raise adErrFeatureNotAvailable.
  std::shared_ptr<Recordset> OpenSchema(SchemaEnum Schema, const Variant& Restrictions = {});

  Ado::Errors& Errors() { return FErrors; }
  // Provider properties. Before Open: the initialisation properties ("Data Source",
  // "User ID", "Password", "Mode", "Extended Properties", "Locale Identifier",
  // "Persist Security Info", "Jet OLEDB:Engine Type", "Jet OLEDB:System database",
  // "Jet OLEDB:Database Password", ...); after Open also "DBMS Name", "DBMS Version",
  // "Read-Only Data Source", "Schema Term", "Provider Name", ... (read-only).
  Ado::Properties& Properties() { return FProperties; }

  // Lowers the largest value this open connection stores (the database's own limit
  // stays when it is lower), so that values past a limit can be tried with small
  // ones.
  void LimitValueSize(int64_t Bytes);

  // Internal: the open provider session (nullptr when closed), for the objects of
  // this layer. Not for callers above it.
  std::shared_ptr<Detail::Session> Session() const;
  // Records a failure in Errors and raises it as EOleException.
  [[noreturn]] void Fail(int32_t Number, const std::string& Description,
                         const std::string& Source = {}, int32_t NativeError = 0,
                         const std::string& SQLState = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  Ado::Errors FErrors;
  Ado::Properties FProperties;
};

}  // namespace Ado
