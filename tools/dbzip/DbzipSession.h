// What the commands of dbzip share: the parsed command line, the session on one
// database file (connection, table, archive component and the rows' history,
// wired as the window wires them) and the retry of a change that met another
// writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "dbzip/RowHistory.h"
#include "platform/db/DataSource.h"

extern const char* const Usage;
extern const char* const TableName;
extern const char* const TableDefinition;

struct TArgs {
  std::string Db, Command, Desc, Dir = ".", At;
  std::vector<std::string> Words;  // the operands after the command
  int Threads = 0;                 // compressing store and add: 0 is one per core
  bool Tsv = false, Verbose = false, Paths = false, Overwrite = false, Quiet = false,
       HasDesc = false, All = false, Purge = false, HasAt = false;
};

// Prints Why and the usage, and ends the program with status 2.
[[noreturn]] void UsageError(const std::string& Why);
void CheckWords(const TArgs& A, size_t Min, size_t Max, const char* What);
// Plain decimal digits only: "0x1", "+1" and "1e0" name no row.
int64_t RowId(const std::string& Text);
// A DB operand holding a "Provider" item is a connection string; anything else is
// the name of a database file (./NAME for a file whose name holds one).
bool IsConnectionString(const std::string& Db);
std::string ConnectionStringFor(const std::string& Db);
// The DB operand as messages show it: a connection string without its secrets.
std::string ShownName(const std::string& Db);
// Whether the connection's database has Table1 with the four columns.
bool HasArchiveTable(Ado::Connection& C);

// The connection, the table, its data source, the archive component and the
// history on one database file. The archive component is bound only once a row has
// been chosen, so that seeking loads no archives.
class TSession {
 public:
  explicit TSession(const std::string& File);
  ~TSession();

  void Bind() { Zip.SetDataSource(&Source); }
  int64_t CurrentId() { return Table.FieldByName("ID")->AsLargeInt(); }
  // Makes the row with this ID current; raises when there is none.
  void SeekRow(int64_t Id);
  // Makes the row with this ID current when there is one.
  bool FindRow(int64_t Id);
  // The row's archive, bound and loaded; raises when the row holds none.
  void OpenArchive(int64_t Id);
  TBlobField* ZipField() { return dynamic_cast<TBlobField*>(Table.FieldByName("ZIP")); }

  TMoxAdoDatabase Db;
  TMoxAdoTable Table;
  TDataSource Source;
  TMoxDbZip Zip;
  std::unique_ptr<TRowHistory> History;
};

// Runs Change on a fresh session until it ends without meeting another writer,
// a bounded number of times.
int WithRetries(const TArgs& A, const std::function<int(TSession&)>& Change);

// The history commands (HistoryCommands.cpp).
int History(const TArgs& A);
int Restore(const TArgs& A);
int Undo(const TArgs& A);
int DeleteRow(const TArgs& A);
int Settings(const TArgs& A);
