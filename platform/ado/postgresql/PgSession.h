// The server provider: a session on one database of a PostgreSQL server through
// libpq, and its statements. Statements run when first stepped (one round trip),
// their whole result kept; parameters go as text, binary values as binary. Names
// keep the case they were created with and are found without regard to case, as
// the Jet-style callers expect; the dialect writes Jet's types as PostgreSQL's
// (PgDialect.cpp). Long values are read in place with range reads and written
// once, as one binary parameter (PgValues.cpp).
#pragma once

#include <libpq-fe.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/detail/Internal.h"

namespace Ado::Detail {

inline constexpr const char* kPgSource = "Mox.Ado.PostgreSQL";
// The most bytes a bytea or text value holds (1 GB less the value's header).
inline constexpr int64_t kPgValueLimit = 1073741823 - 4;
// Type ids of the server's built-in types.
inline constexpr Oid kByteaOid = 17;

class PgSession;

// Owns one result.
struct PgResult {
  PGresult* R = nullptr;
  PgResult() = default;
  explicit PgResult(PGresult* Res) : R(Res) {}
  ~PgResult() { PQclear(R); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  PgResult(PgResult&& O) noexcept : R(O.R) { O.R = nullptr; }
  PgResult& operator=(PgResult&& O) noexcept;
  operator PGresult*() const { return R; }
};

class PgStatement : public Statement {
 public:
  PgStatement(PgSession& S, std::string_view Sql);

  void Bind(int Index, const Variant& Value, const ColumnInfo* Column) override;
  void BindText(int Index, std::string_view Text) override;
  void BindInt(int Index, int64_t Value) override;
  void BindNull(int Index) override;
  void BindStreamed(int Index, const StreamedValue& Value, const std::string& Column) override;
  bool Step() override;
  void Reset() override;
  int ColumnCount() override;
  ResultColumn Column(int Col) override;
  bool IsNull(int Col) override;
  int64_t Int(int Col) override;
  std::string Text(int Col) override;
  std::string_view Bytes(int Col) override;
  Variant Value(int Col, const ColumnInfo* Column) override;
  bool ReadsOnly() override;
  int64_t Changes() override;
  int64_t NewKey() override;

  // Binary results (every column in the server's binary form; for bytea values, the
  // bytes themselves).
  void SetBinaryResults() { FBinary = true; }
  // The version of a value bound with BindStreamed, by its source.
  ValueVersion StreamedVersion(const TStream* Source) const;

 private:
  struct Param {
    std::optional<std::string> Value;
    bool Binary = false;
  };
  Param& Slot(int Index);
  void Run();
  // The result that describes the columns: the run's, or a description.
  PGresult* Described();
  const char* Cell(int Col) const;

  PgSession& FSession;
  std::string FSql;
  std::vector<Param> FParams;
  PgResult FResult, FDescription;
  bool FRan = false, FBinary = false;
  int FRow = -1;
  std::map<int, std::string> FDecoded;  // bytea values of the current row, decoded
  std::map<const TStream*, ValueVersion> FStreamed;
};

class PgSession : public Session {
 public:
  ~PgSession() override;

  PGconn* Conn = nullptr;
  int LockTimeoutMs = 30000;
  int WriteDepth = 0;  // write transactions open
  // What Conn was opened with, for the reader connection.
  std::vector<std::pair<std::string, std::string>> ConnectItems;

  const char* Source() const override { return kPgSource; }
  void Close() override;
  bool IsOpen() const override { return Conn != nullptr; }
  bool InTransaction() override;
  void SetBusyTimeout(int Ms) override;

  std::unique_ptr<Statement> Prepare(std::string_view Sql) override;
  void RunTransactionControl(const std::string& Sql) override;
  std::unique_ptr<WriteTransaction> BeginWrite(bool Streamed) override;

  std::unique_ptr<SqlDialect> NewDialect(std::string_view Sql) override;
  ColumnType TypeOfDecl(std::string_view DeclType) override;
  std::string DeclOf(DataTypeEnum Type, int DefinedSize, int Precision, int NumericScale) override;
  std::string AutoKeyDecl() override;
  std::string SizeExpr(const std::string& QuotedColumn, DataTypeEnum) override {
    return "octet_length(" + QuotedColumn + ")";
  }
  std::string NullSafeEqual() override { return "IS NOT DISTINCT FROM"; }
  std::string ReturningKey(const std::string& KeyExpr) override {
    return KeyExpr.empty() ? std::string() : " RETURNING " + KeyExpr;
  }
  std::string BooleanLiteral(bool Value) override { return Value ? "true" : "false"; }

  std::vector<TableEntry> ListTables() override;
  std::string FindTable(std::string_view Name, bool* IsView) override;
  std::vector<TableColumn> TableColumns(const std::string& Table) override;
  TableKey KeyOf(const std::string& Table) override;
  std::vector<IndexEntry> TableIndexes(const std::string& Table) override;
  bool MayWrite(const std::string& Table) override;
  std::string CatalogTableSql() override;

  std::unique_ptr<ValueStream> OpenValueStream(const std::string& Table, const std::string& Column,
                                               const TableKey& Key, int64_t Row,
                                               DataTypeEnum Type) override;
  Variant ReadLongValue(const std::string& Table, const std::string& Column, const TableKey& Key,
                        int64_t Row, DataTypeEnum Type) override;
  // Ends the snapshot the read streams read in (they hold no locks on a server).
  void ReleaseValueStreams() override { EndReadSnapshot(); }
  int64_t ValueLimit() override { return FValueLimit; }
  bool LimitIsPerRow() override { return false; }
  void LowerValueLimit(int64_t Bytes) override;
  void CheckValueVersion(const std::string& Table, const std::string& Column, const TableKey& Key,
                         int64_t Row, const ValueVersion& Expected) override;
  ValueVersion FinishStreamed(Statement& Stmt, const std::string& Table, const std::string& Column,
                              const TableKey& Key, int64_t Row,
                              const StreamedValue& Value) override;

  // Runs a statement of the provider's own (catalog reads, transaction control)
  // with text parameters; failures raise.
  PgResult Query(const std::string& Sql, const std::vector<std::string>& Params = {},
                 bool Binary = false);
  // Read streams read through a connection of their own, in one snapshot of the
  // database (REPEATABLE READ, READ ONLY) from their first read until a release,
  // as the embedded provider's readers read under one read lock: what an archive
  // is read from cannot change under a reader half-way. Writers are never kept
  // waiting by it.
  PgResult ReadQuery(const std::string& Sql, const std::vector<std::string>& Params, bool Binary);
  void EndReadSnapshot();
  // Runs Exec, which sends one statement; inside a caller's transaction under a
  // savepoint, so that a failure does not end that transaction. Failures raise.
  PgResult Guarded(const std::function<PGresult*()>& Exec);
  // Raises the failure a result (or the connection) reports.
  [[noreturn]] void Fail(PGresult* R) const;
  // The name of a relation of the current schema by its id ("" for others), and of
  // one of its columns.
  std::string RelationName(Oid Relation);
  std::string AttributeName(Oid Relation, int Number);
  // The table's name as the database has it, and its id; 0 when there is none.
  Oid RelationOf(const std::string& Table, std::string* Canonical = nullptr);
  // After DDL through this session: what was cached of the catalog is read again.
  void CatalogChanged();
  // Tables that a statement just made (or changed) keep binary values uncompressed
  // and out of line, so that a range read fetches only the range.
  void AfterDdl(std::string_view Sql);

 private:
  int64_t FValueLimit = kPgValueLimit;
  PGconn* FReader = nullptr;
  bool FInSnapshot = false;
  std::map<Oid, std::string> FRelationNames;
  std::map<std::pair<Oid, int>, std::string> FAttributeNames;
};

// The declared type words of a result column's type ("character varying(20)").
std::string PgTypeWords(Oid Type, int Modifier);

}  // namespace Ado::Detail
