// Long values in SQLite: read in place through incremental BLOB I/O, written in
// pieces into a zeroblob, guarded by a version check inside BEGIN IMMEDIATE.
#include "platform/ado/sqlite/SqliteValues.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/ado/JetEngine.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

namespace Detail {

namespace {

// Bytes moved per blob read or write: large enough that the per-call cost does not
// show, small enough to stay out of the memory budget.
constexpr int64_t kPiece = 1 << 20;

// The one way out for each case where the value is no longer the one that was read, so callers
// meet the same error whether the row is gone, resized or rewritten.
[[noreturn]] void RowChanged() {
  RaiseRowChanged(kSqliteSource);
}

bool IsBusy(int Rc) {
  // Extended codes keep the primary code in the low byte. SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xff gives 5, which is SQLITE_BUSY.
  return (Rc & 0xff) == SQLITE_BUSY || (Rc & 0xff) == SQLITE_LOCKED;
}

// True when the file this connection has open is no longer the one at its name (a
// compaction renamed a new file over it).
bool FileWasReplaced(const SqliteSession& S) {
  // Stays 0 if the file system layer cannot answer, and the file then counts as still in place.
  int Moved = 0;
  return sqlite3_file_control(S.Db, "main", SQLITE_FCNTL_HAS_MOVED, &Moved) == SQLITE_OK &&
         Moved != 0;
}

void ExecOrRaise(const SqliteSession& S, const char* Sql) {
  int Rc = sqlite3_exec(S.Db, Sql, nullptr, nullptr, nullptr);
  // The extended code is fetched from the connection at once, before another call on it can
  // replace the error.
  if (Rc != SQLITE_OK) RaiseSqliteFailure(S, sqlite3_extended_errcode(S.Db));
}

// Opens a handle on the row's value; SQLITE_OK or the failure's code.
int OpenBlob(const SqliteSession& S, const std::string& Table, const std::string& Column,
             int64_t Row, bool Write, sqlite3_blob** Blob) {
  *Blob = nullptr;
  int Rc = sqlite3_blob_open(S.Db, "main", Table.c_str(), Column.c_str(), Row, Write ? 1 : 0, Blob);
  // On failure the caller gets a null pointer, so a non-null handle means an open one.
  if (Rc != SQLITE_OK && *Blob) {
    sqlite3_blob_close(*Blob);
    *Blob = nullptr;
  }
  return Rc;
}

uint32_t CrcOfTail(const SqliteSession& S, sqlite3_blob* Blob, int64_t Size) {
  // A value shorter than kVersionTail is covered whole, from offset 0. An empty one skips the read
  // and has the CRC 0.
  int64_t From = std::max<int64_t>(0, Size - kVersionTail);
  std::vector<char> Tail(static_cast<size_t>(Size - From));
  if (!Tail.empty()) {
    int Rc =
        sqlite3_blob_read(Blob, Tail.data(), static_cast<int>(Tail.size()), static_cast<int>(From));
    // SQLite expires a blob handle when its row is modified, and reads on it then return
    // SQLITE_ABORT.
    if (Rc == SQLITE_ABORT) RowChanged();
    if (Rc != SQLITE_OK) RaiseSqliteFailure(S, Rc);
  }
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(Tail.data()), static_cast<uInt>(Tail.size())));
}

int64_t FreePages(const SqliteSession& S) {
  sqlite3_stmt* Stmt = nullptr;
  if (sqlite3_prepare_v2(S.Db, "PRAGMA freelist_count", -1, &Stmt, nullptr) != SQLITE_OK)
    RaiseSqliteFailure(S, sqlite3_extended_errcode(S.Db));
  // Finalizes the statement on the raising path as well; left open, it would hold on to the
  // connection.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> Guard(Stmt, sqlite3_finalize);
  int Rc = sqlite3_step(Stmt);
  if (Rc != SQLITE_ROW) RaiseSqliteFailure(S, sqlite3_extended_errcode(S.Db));
  return sqlite3_column_int64(Stmt, 0);
}

}  // namespace

SqliteValueStream::TStamp SqliteValueStream::DatabaseStamp(const SqliteSession& S) {
  TStamp Stamp;
  sqlite3_stmt* Stmt = nullptr;
  if (sqlite3_prepare_v2(S.Db, "PRAGMA data_version", -1, &Stmt, nullptr) != SQLITE_OK)
    return Stamp;
  if (sqlite3_step(Stmt) == SQLITE_ROW) {
    Stamp.DataVersion = sqlite3_column_int64(Stmt, 0);
    Stamp.OwnChanges = sqlite3_total_changes64(S.Db);
    Stamp.Known = true;
  }
  sqlite3_finalize(Stmt);
  return Stamp;
}

int64_t SqliteLengthLimit(const SqliteSession& S) {
  // A new limit of -1 changes nothing and returns the current one. A closed session takes the same
  // error path through its own -1.
  int Limit = S.Db ? sqlite3_limit(S.Db, SQLITE_LIMIT_LENGTH, -1) : -1;
  if (Limit < 0) Raise(E_FAIL_, "The length limit of the database cannot be read.");
  return Limit;
}

void RaiseSqliteFailure(sqlite3* Db, int Rc) {
  // Null or empty for a database without a file, such as one in memory; CompactionRunning is then
  // not asked.
  const char* File = Db ? sqlite3_db_filename(Db, "main") : nullptr;
  if (IsBusy(Rc))
    throw EOleException(
        File && *File && CompactionRunning(File) ? kDatabaseCompacting : kDatabaseBusy,
        DB_E_RESOURCELOCKED, kSqliteSource);
  // Has to come before the general read-only test: this code is 1032, whose low byte is 8, the
  // same as SQLITE_READONLY.
  if (Rc == SQLITE_READONLY_DBMOVED)
    throw EOleException(kDatabaseCompacting, DB_E_RESOURCELOCKED, kSqliteSource);
  // The text is that of the connection's latest error, so raise before making further calls on it.
  std::string Msg = Db ? sqlite3_errmsg(Db) : kObjectClosed;
  if ((Rc & 0xff) == SQLITE_READONLY) Msg = "Cannot update. Database or object is read-only.";
  if ((Rc & 0xff) == SQLITE_TOOBIG) Msg = "The value is too large for this database: " + Msg;
  throw EOleException(Msg, (Rc & 0xff) == SQLITE_CONSTRAINT ? DB_E_INTEGRITYVIOLATION : E_FAIL_,
                      kSqliteSource);
}

// --- the read stream -------------------------------------------------------------------

SqliteValueStream::SqliteValueStream(std::shared_ptr<SqliteSession> S, std::string Table,
                                     std::string Column, int64_t Row)
    : FSession(std::move(S)), FTable(std::move(Table)), FColumn(std::move(Column)), FRow(Row) {
  if (!FSession || !FSession->Db) Raise(adErrObjectClosed, kObjectClosed);
  SqliteSession& Ses = *FSession;
  int Rc = OpenBlob(Ses, FTable, FColumn, FRow, false, &FBlob);
  if (Rc != SQLITE_OK) {
    // SQLite gives this code both for a missing row and for a value that is neither text nor blob,
    // NULL included.
    if ((Rc & 0xff) == SQLITE_ERROR)
      throw EOleException("Row handle referred to a deleted row or a row marked for deletion.",
                          DB_E_DELETEDROW, kSqliteSource);
    RaiseSqliteFailure(Ses, Rc);
  }
  FSize = sqlite3_blob_bytes(FBlob);
  // Registered only after the checks that raise: a constructor that throws runs no destructor, and
  // the session would keep a dangling pointer.
  Ses.ValueStreams.push_back(this);
}

SqliteValueStream::~SqliteValueStream() {
  CloseHandle();
  // The shared pointer keeps the session object alive, so its list is still there even after the
  // session was closed.
  auto& List = FSession->ValueStreams;
  List.erase(std::remove(List.begin(), List.end(), this), List.end());
}

void SqliteValueStream::CloseHandle() {
  if (FBlob) sqlite3_blob_close(FBlob);
  // Cleared so that Open, Release and a second call see the handle as closed.
  FBlob = nullptr;
}

uint32_t SqliteValueStream::TailCrc() {
  return CrcOfTail(*FSession, FBlob, FSize);
}

void SqliteValueStream::Open() {
  // A held handle needs no check, because Read learns of a modified row through SQLITE_ABORT.
  if (FBlob) return;
  // Stays in force until Follow gives the stream a new version.
  if (FLost) RowChanged();
  if (!FSession || !FSession->Db) Raise(adErrObjectClosed, kObjectClosed);
  SqliteSession& Ses = *FSession;
  int Rc = OpenBlob(Ses, FTable, FColumn, FRow, false, &FBlob);
  if ((Rc & 0xff) == SQLITE_ERROR) RowChanged();  // gone, or no longer a value
  if (Rc != SQLITE_OK) RaiseSqliteFailure(Ses, Rc);
  try {
    // Nothing was committed since the release, by this connection or another: the
    // value is the one read, and its tail need not be read again to prove it.
    bool Untouched = FReleasedAt.Known && FReleasedAt == DatabaseStamp(Ses);
    // The size costs no read, so it is compared first. The tail is read only if the stamp moved or
    // was unknown and a version was recorded.
    if (sqlite3_blob_bytes(FBlob) != FSize ||
        (!Untouched && FVersion.Known() && TailCrc() != FVersion.TailCrc))
      RowChanged();
  } catch (...) {
    // Left open, the handle would let the next call return at the first test and read a value that
    // failed its check.
    CloseHandle();
    throw;
  }
}

ValueVersion SqliteValueStream::Version() {
  // Worked out once and then kept, so that later checks compare with the value as first seen; only
  // Follow replaces it.
  if (!FVersion.Known()) {
    Open();
    FVersion = {FSize, TailCrc()};
  }
  return FVersion;
}

void SqliteValueStream::Release() {
  if (!FBlob) return;
  try {
    // Must run while the handle is open, since the tail is read through it.
    Version();
    // Stamped before the handle closes; a commit that slips in between closing and stamping would
    // otherwise pass as already seen.
    FReleasedAt = DatabaseStamp(*FSession);
  } catch (const Exception&) {
    // The value cannot be checked now (locked, gone): the next read finds it lost.
    DebugLogDropped("checking a value stream on release");
    // The failure is kept for the next Open instead of being raised, so a release cannot stop the
    // write that asked for it.
    FLost = true;
  }
  CloseHandle();
}

void SqliteValueStream::Follow(ValueVersion NewVersion) {
  CloseHandle();
  // The old stamp says nothing about the new value, so the next Open compares the tail with
  // NewVersion. The read position is kept, and Read returns 0 if it now lies past the end.
  FReleasedAt = {};
  FVersion = NewVersion;
  FSize = NewVersion.Size;
  FLost = false;
}

int64_t SqliteValueStream::Read(void* Buffer, int64_t Count) {
  // Tested before Open, so a read at the end touches neither the database nor the lost flag.
  if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  Open();
  // May be less than asked for: with size 10, position 7 and Count 8, N is 3 and the next call
  // returns 0. Blob calls take int lengths, hence the INT_MAX bound.
  int64_t N = std::min({Count, FSize - FPosition, int64_t(INT_MAX)});
  int Rc = sqlite3_blob_read(FBlob, Buffer, static_cast<int>(N), static_cast<int>(FPosition));
  if (Rc == SQLITE_ABORT) {
    // This connection wrote the row meanwhile without telling the stream.
    CloseHandle();
    // Later reads then fail as well, instead of reopening on the rewritten row.
    FLost = true;
    RowChanged();
  }
  if (Rc != SQLITE_OK) RaiseSqliteFailure(*FSession, Rc);
  FPosition += N;
  return N;
}

// --- writing ---------------------------------------------------------------------------

ValueVersion StreamIntoValue(SqliteSession& S, const std::string& Table, const std::string& Column,
                             int64_t Row, const StreamedValue& Value) {
  sqlite3_blob* Blob = nullptr;
  int Rc = OpenBlob(S, Table, Column, Row, true, &Blob);
  if (Rc != SQLITE_OK) RaiseSqliteFailure(S, Rc);
  std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> Guard(Blob, sqlite3_blob_close);
  // Blob I/O cannot change a value's length, so the row must already hold a blob of exactly this
  // size.
  if (sqlite3_blob_bytes(Blob) != Value.Size)
    Raise(E_FAIL_, "The stored value does not have the size it was given.");
  // At least one byte, even for an empty value; a value of 3 MiB moves through a buffer of 1 MiB
  // in three rounds.
  std::vector<char> Piece(static_cast<size_t>(std::min(kPiece, std::max<int64_t>(Value.Size, 1))));
  const int64_t TailFrom = std::max<int64_t>(0, Value.Size - kVersionTail);
  uLong Crc = crc32(0, nullptr, 0);
  TStream& Source = *Value.Source;
  Source.SetPosition(0);
  for (int64_t Done = 0; Done < Value.Size;) {
    // If the callback raises, the guard closes the blob and undoing the written pieces is left to
    // the transaction around this call.
    if (Value.CheckCancel) Value.CheckCancel();
    int64_t N = std::min<int64_t>(static_cast<int64_t>(Piece.size()), Value.Size - Done);
    Source.ReadBuffer(Piece.data(), N);
    Rc = sqlite3_blob_write(Blob, Piece.data(), static_cast<int>(N), static_cast<int>(Done));
    if (Rc != SQLITE_OK) RaiseSqliteFailure(S, Rc);
    if (Done + N > TailFrom) {
      // The CRC must cover the same bytes as CrcOfTail, or later checks would fail. If the tail
      // starts 100 bytes into a piece, Skip is 100 and N - 100 bytes count; pieces after it have
      // Skip 0.
      int64_t Skip = std::max<int64_t>(0, TailFrom - Done);
      Crc = crc32(Crc, reinterpret_cast<const Bytef*>(Piece.data() + Skip),
                  static_cast<uInt>(N - Skip));
    }
    Done += N;
  }
  // The last chance to cancel, and the only one for an empty value, which never enters the loop.
  if (Value.CheckCancel) Value.CheckCancel();
  return {Value.Size, static_cast<uint32_t>(Crc)};
}

void CheckSqliteValueVersion(SqliteSession& S, const std::string& Table, const std::string& Column,
                             int64_t Row, const ValueVersion& Expected) {
  sqlite3_blob* Blob = nullptr;
  int Rc = OpenBlob(S, Table, Column, Row, false, &Blob);
  if ((Rc & 0xff) == SQLITE_ERROR) RowChanged();  // gone, or NULL now
  if (Rc != SQLITE_OK) RaiseSqliteFailure(S, Rc);
  // Closes the handle also when the comparison below raises.
  std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> Guard(Blob, sqlite3_blob_close);
  int64_t Size = sqlite3_blob_bytes(Blob);
  // The tail is read only when the sizes agree.
  if (Size != Expected.Size || CrcOfTail(S, Blob, Size) != Expected.TailCrc) RowChanged();
}

// --- the write transaction -------------------------------------------------------------

SqliteWriteTransaction::SqliteWriteTransaction(SqliteSession& S, bool Exclusive)
    : FSession(S), FExclusive(Exclusive) {
  S.ReleaseValueStreams();
  // BEGIN fails inside an open transaction, so a savepoint is nested there. Exclusive has no
  // effect on this path: the locks are those of the outer transaction.
  if (S.TransactionLevel > 0 || !sqlite3_get_autocommit(S.Db)) {
    ExecOrRaise(S, "SAVEPOINT mox_write");
    FSavepoint = true;
    return;
  }
  // Waits for the lock no longer than the shorter of the two limits.
  sqlite3_busy_timeout(S.Db, std::min(S.BusyTimeoutMs, kWriteLockWaitMs));
  int Rc = sqlite3_exec(S.Db, Exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE", nullptr, nullptr,
                        nullptr);
  // Taken before the timeout is restored, while the connection still reports the failure of BEGIN.
  int Ext = Rc == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(S.Db);
  sqlite3_busy_timeout(S.Db, S.BusyTimeoutMs);
  if (Rc != SQLITE_OK) RaiseSqliteFailure(S, Ext);
  // Checked only once the lock is held; a file found in place earlier could still be replaced
  // before BEGIN got through.
  if (FileWasReplaced(S)) {
    // The lock is on a file that a compaction has replaced: what is written here
    // would be lost with it.
    sqlite3_exec(S.Db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw EOleException(kDatabaseCompacting, DB_E_RESOURCELOCKED, kSqliteSource);
  }
}

SqliteWriteTransaction::~SqliteWriteTransaction() {
  if (FDone) return;
  if (FSavepoint) {
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so it must be released
    // too. Errors are ignored, as this may run while an exception unwinds.
    sqlite3_exec(FSession.Db, "ROLLBACK TO mox_write; RELEASE mox_write", nullptr, nullptr,
                 nullptr);
  } else if (!sqlite3_get_autocommit(FSession.Db)) {
    sqlite3_exec(FSession.Db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void SqliteWriteTransaction::Commit() {
  if (FSavepoint) {
    // This only merges the changes into the outer transaction; they last if that one commits.
    ExecOrRaise(FSession, "RELEASE mox_write");
  } else {
    // Only under the exclusive lock: moving pages makes the cache give pages up,
    // and each would wait for readers on its own.
    if (FExclusive && FSession.IncrementalVacuum && FreePages(FSession) > 0)
      ExecOrRaise(FSession, "PRAGMA incremental_vacuum");
    ExecOrRaise(FSession, "COMMIT");
  }
  // Reached only when nothing raised, so after a failed COMMIT the destructor still rolls back.
  FDone = true;
}

}  // namespace Detail
}  // namespace Ado
