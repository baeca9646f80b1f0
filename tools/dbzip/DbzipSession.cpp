/*
 * Connects to a database whose Table1 keeps ZIP archives in its rows, and lets a command work on
 * one of them. A TSession opens the connection, checks the columns, attaches the row history and
 * opens the table; OpenArchive then finds a row by ID and binds the archive component to it.
 * WithRetries runs a change in a new session for each attempt, so that a repeat reads the rows
 * afresh. Bad command-line input ends the process with status 2, while database failures are
 * thrown.
 */
#include "tools/dbzip/DbzipSession.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <random>

#include "db/connection/MoxAdoUtils.h"
#include "platform/ado/AdoConsts.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/SysUtils.h"

const char* const TableName = "Table1";
// ZIP comes last, so that reading the other columns never walks a value's pages.
const char* const TableDefinition =
    "CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, [Desc] TEXT(255), Files MEMO, ZIP LONGBINARY)";

namespace {

const char* NoArchiveTable =
    "This database has no archive table Table1 with ID, ZIP, Desc and Files";
// How often a change is made again when another writer got in between.
constexpr int ChangeAttempts = 10;

// Compares with the ASCII range, so unlike isdigit it is defined for negative char values too.
bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

}  // namespace

bool HasArchiveTable(Ado::Connection& C) {
  // Each column found is struck off this list, whatever its case. Extra columns do no harm, and a
  // table that does not exist yields no rows and so answers false.
  std::vector<std::string> wanted{"ID", "ZIP", "Desc", "Files"};
  std::shared_ptr<Ado::Recordset> rs =
      C.OpenSchema(Ado::adSchemaColumns,
                   Ado::VarArrayOf({Ado::Variant(), Ado::Variant(), Ado::Variant(TableName)}));
  for (; !rs->IsEOF(); rs->MoveNext()) {
    std::string name = rs->Fields().Item("COLUMN_NAME").Value().AsString();
    wanted.erase(std::remove_if(wanted.begin(), wanted.end(),
                                [&](const std::string& W) { return SameText(W, name); }),
                 wanted.end());
  }
  return wanted.empty();
}

namespace {

// Another writer got in between, or holds what the change needs (its lock, a
// compaction): told by the failure's code.
bool IsRetryable(const Exception& E) {
  auto retryable = [](int32_t Code) {
    return Code == Ado::DB_E_RESOURCELOCKED || Code == Ado::DB_E_CONCURRENCYVIOLATION;
  };
  if (dynamic_cast<const ERowChanged*>(&E)) return true;
  if (auto* ole = dynamic_cast<const EOleException*>(&E)) return retryable(ole->ErrorCode());
  if (auto* ado = dynamic_cast<const EMoxAdoError*>(&E)) return retryable(ado->ErrorCode());
  return false;
}

}  // namespace

// Does not return. std::exit runs no destructors of local objects, so a TSession still on the
// stack would not be closed.
void UsageError(const std::string& Why) {
  std::cerr << "dbzip: " << Why << "\n" << Usage;
  std::exit(2);
}

void CheckWords(const TArgs& A, size_t Min, size_t Max, const char* What) {
  if (A.Words.size() < Min) UsageError(std::string("missing ") + What);
  if (A.Words.size() > Max) UsageError("too many operands");
}

int64_t RowId(const std::string& Text) {
  int64_t id = 0;
  // 18 digits at most stay below the 64-bit limit of about 9.2e18. Signs and spaces are refused
  // here, and 0 by the test on id below.
  bool digits = !Text.empty() && Text.size() <= 18 &&
                std::all_of(Text.begin(), Text.end(), [](char C) { return IsDigit(C); });
  if (!digits || !TryStrToInt64(Text, id) || id <= 0) UsageError("not a row ID: " + Text);
  return id;
}

bool IsConnectionString(const std::string& Db) {
  TStringList items;
  ParseConnectionString(Db, items);
  return items.IndexOfName("Provider") >= 0;
}

std::string ConnectionStringFor(const std::string& Db) {
  if (IsConnectionString(Db)) return Db;
  // Quoting keeps a path that contains a semicolon in one piece.
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteConnectionValue(Db);
}

std::string ShownName(const std::string& Db) {
  if (!IsConnectionString(Db)) return Db;
  TStringList items;
  ParseConnectionString(Db, items);
  // Runs backwards because a deletion moves the later items down.
  for (int i = items.Count() - 1; i >= 0; --i)
    if (IsPasswordName(items.Names(i))) items.Delete(i);
  return JoinConnectionItems(items);
}

TSession::TSession(const std::string& File) {
  Db.SetLoginPrompt(false);
  Db.SetConnectionString(ConnectionStringFor(File));
  Table.SetDatabase(&Db);
  Table.SetTableName(TableName);
  Source.SetDataSet(&Table);
  Zip.SetAutoPost(true);
  Zip.SetDataField("ZIP");
  Zip.SetFileListField("Files");
  Db.Open();
  // The checks and the table's open read the schema many times: under one lock.
  TMoxAdoReadBatch reads(Db);
  // Checked before Table.Open, so that a database of another kind gets this message and not a
  // failure from the open.
  if (!HasArchiveTable(*Db.Connection())) throw Exception(NoArchiveTable);
  History = std::make_unique<TRowHistory>(Db.Connection());
  Zip.SetHistory(History.get());
  Table.Open();
}

TSession::~TSession() {
  // The component is detached before the table closes under it. An exception leaving a destructor
  // would end the program, so failures stop here.
  try {
    Zip.SetDataSource(nullptr);
    Table.Close();
    // The connection closes with its destructor, which, unlike Close, reads
    // nothing for later.
  } catch (const std::exception&) {
  }
}

bool TSession::FindRow(int64_t Id) {
  // A hit leaves the table on the row, which the callers rely on; a miss leaves it at the end.
  for (Table.First(); !Table.Eof(); Table.Next())
    if (CurrentId() == Id) return true;
  return false;
}

void TSession::SeekRow(int64_t Id) {
  if (!FindRow(Id)) throw Exception("There is no row with ID " + IntToStr(Id));
}

void TSession::OpenArchive(int64_t Id) {
  SeekRow(Id);
  Bind();
  if (!Zip.IsZipFile()) throw Exception("Row " + IntToStr(Id) + " holds no ZIP archive");
}

// Change may run up to ten times, so it must bear being repeated from the start.
int WithRetries(const TArgs& A, const std::function<int(TSession&)>& Change) {
  // Seeded by process ID, so that two processes in each other's way are unlikely to wait in step.
  std::minstd_rand jitter(static_cast<unsigned>(getpid()));
  for (int attempt = 1;; ++attempt) {
    try {
      // Inside the try, so the session is already destroyed when the wait begins and holds nothing
      // that the other writer needs.
      TSession s(A.Db);
      return Change(s);
    } catch (const Exception& E) {
      if (!IsRetryable(E) || attempt >= ChangeAttempts) throw;
    }
    // Waits 5 to 24 ms after the first failure, and 5 to 104 ms from the fifth on.
    usleep(static_cast<useconds_t>(1000 * (5 + jitter() % (20 * std::min(attempt, 5)))));
  }
}
