// Direct access to a store for setting up and checking tests, beside the
// components under test: what another program sees, through the database's own
// client library (SQLite's, or libpq for the test server). SQL is written for
// both: names in double quotes, one parameter as ?.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "SqliteFile.h"
#include "TestStore.h"

class TRawStore {
 public:
  virtual ~TRawStore() = default;
  // One statement or several.
  virtual void Exec(const std::string& Sql) = 0;
  // One statement with one binary parameter (nullopt: NULL) written as ?.
  virtual void ExecBlob(const std::string& Sql, const std::optional<std::string>& Blob) = 0;
  // The first column of the first row; nullopt for NULL or no row.
  virtual std::optional<std::string> Value(const std::string& Sql) = 0;
  // Column of the archive table's row Id; nullopt for NULL or no row.
  std::optional<std::string> Cell(const std::string& Column, int64_t Id) {
    return Value("SELECT \"" + Column + "\" FROM \"Table1\" WHERE \"ID\" = " + std::to_string(Id));
  }
  // Table "Updates" counts the updates of Table1's rows, whoever makes them.
  virtual void CountUpdates() = 0;
  virtual void StopCountingUpdates() = 0;
  // Updates of rows whose Desc is 'locked' fail with "row is locked".
  virtual void RefuseLockedRows() = 0;

  static std::unique_ptr<TRawStore> Open(const TTestStore& Store);
};

class TRawSqlite : public TRawStore {
 public:
  explicit TRawSqlite(const std::string& File) : FFile(File) {}
  void Exec(const std::string& Sql) override { FFile.Exec(Sql); }
  void ExecBlob(const std::string& Sql, const std::optional<std::string>& Blob) override {
    FFile.ExecBlob(Sql, Blob);
  }
  std::optional<std::string> Value(const std::string& Sql) override { return FFile.Value(Sql); }
  void CountUpdates() override {
    Exec(
        "CREATE TABLE \"Updates\" (n INTEGER); INSERT INTO \"Updates\" VALUES (0);"
        // The statement that gives up the old archive's pages before a new one is
        // streamed in writes no archive: what is counted is the writes of one.
        "CREATE TRIGGER count_updates AFTER UPDATE ON \"Table1\" WHEN NEW.\"ZIP\" IS NOT NULL "
        "BEGIN UPDATE \"Updates\" SET n = n + 1; END;");
  }
  void StopCountingUpdates() override { Exec("DROP TRIGGER count_updates"); }
  void RefuseLockedRows() override {
    Exec(
        "CREATE TRIGGER refuse_locked BEFORE UPDATE ON \"Table1\" WHEN OLD.\"Desc\" = 'locked' "
        "BEGIN SELECT RAISE(ABORT, 'row is locked'); END;");
  }

 private:
  TSqliteFile FFile;
};

class TRawPostgres : public TRawStore {
 public:
  explicit TRawPostgres(const std::string& Database) {
    const TPgServer& S = PgServer();
    const char* Keys[] = {"host", "port", "dbname", "user", nullptr};
    const char* Values[] = {S.Socket.c_str(), S.Port.c_str(), Database.c_str(), S.User.c_str(),
                            nullptr};
    FConn = PQconnectdbParams(Keys, Values, 0);
    if (PQstatus(FConn) != CONNECTION_OK)
      throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(FConn));
    PQsetNoticeProcessor(
        FConn, [](void*, const char*) {}, nullptr);
  }
  ~TRawPostgres() override { PQfinish(FConn); }
  void Exec(const std::string& Sql) override { Check(PQexec(FConn, Sql.c_str()), Sql); }
  void ExecBlob(const std::string& Sql, const std::optional<std::string>& Blob) override {
    std::string S = Sql;
    size_t Mark = S.find('?');
    if (Mark != std::string::npos) S.replace(Mark, 1, "$1");
    const char* Values[] = {Blob ? Blob->data() : nullptr};
    int Lengths[] = {Blob ? static_cast<int>(Blob->size()) : 0};
    int Formats[] = {1};
    Oid Types[] = {17};  // bytea
    Check(PQexecParams(FConn, S.c_str(), 1, Types, Values, Lengths, Formats, 0), Sql);
  }
  std::optional<std::string> Value(const std::string& Sql) override {
    PGresult* R = PQexecParams(FConn, Sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    Check(R, Sql, false);
    std::optional<std::string> Out;
    if (PQntuples(R) > 0 && !PQgetisnull(R, 0, 0)) {
      std::string V(PQgetvalue(R, 0, 0), static_cast<size_t>(PQgetlength(R, 0, 0)));
      // Binary results: numbers come as big-endian integers, shown as text here.
      Oid T = PQftype(R, 0);
      if (T == 20 || T == 23 || T == 21) {
        long long N = 0;
        for (unsigned char C : V) N = (N << 8) | C;
        if (T == 23 && (N & 0x80000000)) N -= 0x100000000LL;
        V = std::to_string(N);
      }
      Out = V;
    }
    PQclear(R);
    return Out;
  }
  void CountUpdates() override {
    Exec(
        "CREATE TABLE \"Updates\" (n integer); INSERT INTO \"Updates\" VALUES (0);"
        "CREATE FUNCTION count_updates() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN UPDATE "
        "\"Updates\" SET n = n + 1; RETURN NULL; END $$;"
        "CREATE TRIGGER count_updates AFTER UPDATE ON \"Table1\" FOR EACH ROW EXECUTE FUNCTION "
        "count_updates();");
  }
  void StopCountingUpdates() override { Exec("DROP TRIGGER count_updates ON \"Table1\""); }
  void RefuseLockedRows() override {
    Exec(
        "CREATE FUNCTION refuse_locked() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
        "OLD.\"Desc\" = 'locked' THEN RAISE EXCEPTION 'row is locked'; END IF; RETURN NEW; END "
        "$$; CREATE TRIGGER refuse_locked BEFORE UPDATE ON \"Table1\" FOR EACH ROW EXECUTE "
        "FUNCTION refuse_locked();");
  }

 private:
  void Check(PGresult* R, const std::string& Sql, bool Clear = true) {
    ExecStatusType St = PQresultStatus(R);
    if (St != PGRES_COMMAND_OK && St != PGRES_TUPLES_OK) {
      std::string Message = PQresultErrorMessage(R);
      PQclear(R);
      throw std::runtime_error(Message + " in " + Sql);
    }
    if (Clear) PQclear(R);
  }
  PGconn* FConn = nullptr;
};

inline std::unique_ptr<TRawStore> TRawStore::Open(const TTestStore& Store) {
  if (Store.OnServer()) return std::make_unique<TRawPostgres>(Store.Database());
  return std::make_unique<TRawSqlite>(Store.File());
}
