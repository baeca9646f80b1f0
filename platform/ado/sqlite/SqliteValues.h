// Private to the layer, and the one place that knows how SQLite stores long values
// and guards writes: the read stream over one value (incremental BLOB I/O), the
// write of a value in pieces (zeroblob, then sqlite3_blob_write), the length limit,
// the write transaction (BEGIN IMMEDIATE with a bounded wait for other writers,
// incremental vacuum before the commit) and the check that a value is still the
// one that was read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ValueStream.h"
#include "platform/ado/sqlite/SqliteSession.h"

namespace Ado::Detail {

// How long a write waits for other writers' locks at most.
inline constexpr int kWriteLockWaitMs = 5000;

// SQLite's length limit on this session: the most bytes one value, and one row,
// may hold.
int64_t SqliteLengthLimit(const SqliteSession& S);

class SqliteValueStream : public ValueStream {
 public:
  // Raises DB_E_DELETEDROW when the row is gone; the value must not be NULL.
  SqliteValueStream(std::shared_ptr<SqliteSession> S, std::string Table, std::string Column,
                    int64_t Row);
  ~SqliteValueStream() override;
  SqliteValueStream(const SqliteValueStream&) = delete;
  SqliteValueStream& operator=(const SqliteValueStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Size() override { return FSize; }
  ValueVersion Version() override;
  // Never raises: a version that cannot be taken any more makes the next read fail.
  void Release() override;
  void Follow(ValueVersion NewVersion) override;

 private:
  // Takes the handle; a value that is not the one read before raises kRowChanged.
  void Open();
  void CloseHandle();
  uint32_t TailCrc();

  std::shared_ptr<SqliteSession> FSession;
  std::string FTable, FColumn;
  int64_t FRow;
  sqlite3_blob* FBlob = nullptr;
  int64_t FSize = 0;
  ValueVersion FVersion;  // known from the first Release or Version on
  bool FLost = false;     // released without its version: nothing can be read any more
  // What the database had seen when the stream let go: commits of others
  // (data_version) and rows this connection changed.
  struct TStamp {
    bool Known = false;
    int64_t DataVersion = 0, OwnChanges = 0;
    bool operator==(const TStamp&) const = default;
  };
  static TStamp DatabaseStamp(const SqliteSession& S);
  TStamp FReleasedAt;
};

// Writes Value into the value of column Column of row Row, which an UPDATE or INSERT
// of this transaction has just set to zeroblob(Value.Size). Returns the version of
// what was written.
ValueVersion StreamIntoValue(SqliteSession& S, const std::string& Table, const std::string& Column,
                             int64_t Row, const StreamedValue& Value);
// Raises kRowChanged (DB_E_CONCURRENCYVIOLATION) unless the row holds a value of
// Expected's version in Column.
void CheckSqliteValueVersion(SqliteSession& S, const std::string& Table, const std::string& Column,
                             int64_t Row, const ValueVersion& Expected);

// A write transaction: BEGIN IMMEDIATE, or a savepoint inside a transaction that is
// already open. The session's value streams let go of their read locks first (a
// reader that waits for the write lock would never get it). Another writer's lock is
// waited for kWriteLockWaitMs at most, then kDatabaseBusy (kDatabaseCompacting
// while a compaction of the file runs, or when one replaced the file this session
// has open). What is not committed is rolled back when the object goes.
// Exclusive: for writes too large for the page cache, which write to the file
// before the commit: the lock that needs (BEGIN EXCLUSIVE) is waited for once, at
// the start, instead of at every page the cache gives up.
class SqliteWriteTransaction : public WriteTransaction {
 public:
  explicit SqliteWriteTransaction(SqliteSession& S, bool Exclusive = false);
  ~SqliteWriteTransaction() override;
  SqliteWriteTransaction(const SqliteWriteTransaction&) = delete;
  SqliteWriteTransaction& operator=(const SqliteWriteTransaction&) = delete;
  // An exclusive transaction first gives the free pages to the file system when
  // the database uses incremental vacuum, so that replacing a value does not leave
  // the file twice its size.
  void Commit() override;

 private:
  SqliteSession& FSession;
  bool FExclusive;
  bool FSavepoint = false;
  bool FDone = false;
};

// Raises SQLite's current failure on the session, with busy and moved-file
// failures told as kDatabaseBusy / kDatabaseCompacting.
[[noreturn]] void RaiseSqliteFailure(sqlite3* Db, int Rc);
[[noreturn]] inline void RaiseSqliteFailure(const SqliteSession& S, int Rc) {
  RaiseSqliteFailure(S.Db, Rc);
}

}  // namespace Ado::Detail
