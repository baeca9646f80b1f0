// Long values (BLOB and long text) moved in pieces instead of whole: a seekable
// stream that reads one stored value in place, and a value that an update writes
// from a caller's stream. A value never has to fit in memory on its way in or out.
//
// What the database must offer for these is small: reading a stored value at an
// offset, writing a value of a size fixed beforehand in pieces, the largest value
// it can hold, and a write transaction in which a value can be checked before it is
// replaced. The embedded provider does this with SQLite's incremental BLOB I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/Streams.h"

class EOleException;

namespace Ado {

// The failure of a read or write that found the row's value no longer the one read
// (EOleException DB_E_CONCURRENCYVIOLATION with this message, and kNativeRowChanged
// as its NativeError: other concurrency failures share the error code).
inline constexpr const char* kRowChanged = "The row was changed by another user";
// Outside the ranges the providers' own codes use (SQLite's and the server's are
// not negative).
inline constexpr int32_t kNativeRowChanged = -0x524F57;
[[noreturn]] void RaiseRowChanged(const char* Source);
bool IsRowChanged(const EOleException& E);

// What a stored value was when it was read: its size and the CRC-32 of its last
// kVersionTail bytes. An archive's end record and the end of its directory lie
// there, and every change of an archive rewrites them; other values are compared
// by these two figures only.
struct ValueVersion {
  int64_t Size = -1;  // -1: not known
  uint32_t TailCrc = 0;
  bool Known() const { return Size >= 0; }
  bool operator==(const ValueVersion&) const = default;
};
inline constexpr int64_t kVersionTail = 128 * 1024;

// The version of Content as it stands (its position is left at the end).
ValueVersion VersionOf(TStream& Content);

// A read stream over one stored value of one row. Reads go to the database; the
// stream may hold a read lock between them, which Release gives back (a reader that
// holds it keeps other processes from committing). The next read takes it again and
// first checks that the row still holds the value this stream has been reading:
// when another writer changed it meanwhile, the read raises EOleException
// DB_E_CONCURRENCYVIOLATION "The row was changed by another user".
class ValueStream : public TStream {
 public:
  // Read-only: writing raises EWriteError.
  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;
  // Moves FPosition only (no bounds: reads past the end give nothing).
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // The version of the value the stream reads (taken once, while the stream still
  // sees that value).
  virtual ValueVersion Version() = 0;
  virtual void Release() = 0;
  // The row's value was replaced, through this stream's connection, by a value of
  // this version: the stream reads that one from now on.
  virtual void Follow(ValueVersion NewVersion) = 0;

 protected:
  int64_t FPosition = 0;
};

// A value that an update writes from a stream: Size bytes read from Source's
// beginning, in pieces, straight into the stored value.
struct StreamedValue {
  std::shared_ptr<TStream> Source;
  int64_t Size = 0;
  // When known, the update is refused with DB_E_CONCURRENCYVIOLATION "The row was
  // changed by another user" unless the row still holds a value of this version
  // (checked inside the update's transaction, before anything is written).
  ValueVersion Replaces;
  // Called between the pieces; an exception from it (EAbort) ends the update with
  // the row as it was.
  std::function<void()> CheckCancel;
  // Called inside the update's transaction once the row is written, before the
  // commit: what it writes on the same connection commits or rolls back with the
  // row, and an exception from it ends the update with the row as it was.
  std::function<void()> WithinWrite = nullptr;
};

}  // namespace Ado
