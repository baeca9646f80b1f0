// Direct access to a database file for setting up and checking tests, beside the
// connection under test: what another program sees in the file.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>

class TSqliteFile {
 public:
  explicit TSqliteFile(const std::string& FileName) {
    if (sqlite3_open_v2(FileName.c_str(), &FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + FileName);
    sqlite3_busy_timeout(FDb, 5000);
  }
  ~TSqliteFile() { sqlite3_close(FDb); }
  TSqliteFile(const TSqliteFile&) = delete;
  TSqliteFile& operator=(const TSqliteFile&) = delete;

  void Exec(const std::string& Sql) {
    char* Error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
      std::string Message = Error ? Error : "error";
      sqlite3_free(Error);
      throw std::runtime_error(Message + " in " + Sql);
    }
  }

  // Runs Sql with one BLOB parameter (none when Blob is empty-optional: NULL).
  void ExecBlob(const std::string& Sql, const std::optional<std::string>& Blob) {
    sqlite3_stmt* S = Prepare(Sql);
    if (Blob)
      sqlite3_bind_blob64(S, 1, Blob->data(), Blob->size(), SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(S, 1);
    int Rc = sqlite3_step(S);
    sqlite3_finalize(S);
    if (Rc != SQLITE_DONE)
      throw std::runtime_error(std::string(sqlite3_errmsg(FDb)) + " in " + Sql);
  }

  // Runs Sql with one text parameter.
  void ExecText(const std::string& Sql, const std::string& Text) {
    sqlite3_stmt* S = Prepare(Sql);
    sqlite3_bind_text64(S, 1, Text.data(), Text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    int Rc = sqlite3_step(S);
    sqlite3_finalize(S);
    if (Rc != SQLITE_DONE)
      throw std::runtime_error(std::string(sqlite3_errmsg(FDb)) + " in " + Sql);
  }

  // The first column of the first row; nullopt for NULL or no row.
  std::optional<std::string> Value(const std::string& Sql) {
    sqlite3_stmt* S = Prepare(Sql);
    std::optional<std::string> R;
    if (sqlite3_step(S) == SQLITE_ROW && sqlite3_column_type(S, 0) != SQLITE_NULL) {
      const void* P = sqlite3_column_blob(S, 0);
      R = std::string(static_cast<const char*>(P), size_t(sqlite3_column_bytes(S, 0)));
    }
    sqlite3_finalize(S);
    return R;
  }

  int64_t LastId() { return sqlite3_last_insert_rowid(FDb); }

 private:
  sqlite3_stmt* Prepare(const std::string& Sql) {
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &S, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(FDb)) + " in " + Sql);
    return S;
  }
  sqlite3* FDb = nullptr;
};
