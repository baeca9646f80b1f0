// The provider-neutral parts of ValueStream.h: the version of a value and the
// read-only nature of read streams.
#include "platform/ado/ValueStream.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "platform/ado/AdoConsts.h"
#include "platform/rtl/Exceptions.h"

namespace Ado {

// Marks a changed row with an error code and native code that are raised and tested as a pair,
// computes the size and tail checksum that identify a value, and gives read streams their refusal
// to write and their positioning.
void RaiseRowChanged(const char* Source) {
  throw EOleException(kRowChanged, DB_E_CONCURRENCYVIOLATION, Source, {}, 0, kNativeRowChanged);
}

bool IsRowChanged(const EOleException& E) {
  return E.ErrorCode() == DB_E_CONCURRENCYVIOLATION && E.NativeError() == kNativeRowChanged;
}

ValueVersion VersionOf(TStream& Content) {
  ValueVersion V;
  V.Size = Content.Size();
  // A value of 300000 bytes is checksummed from 168928 on; one shorter than kVersionTail gives a
  // negative difference, raised to 0, so all of it counts.
  int64_t From = std::max<int64_t>(0, V.Size - kVersionTail);
  std::vector<char> Tail(static_cast<size_t>(V.Size - From));
  Content.SetPosition(From);
  Content.ReadBuffer(Tail.data(), static_cast<int64_t>(Tail.size()));
  V.TailCrc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(Tail.data()), static_cast<uInt>(Tail.size())));
  return V;
}

int64_t ValueStream::Write(const void*, int64_t) {
  throw EWriteError("A stored value is read-only through its read stream");
}

void ValueStream::SetSize(int64_t) {
  throw EWriteError("A stored value is read-only through its read stream");
}

int64_t ValueStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Only the offset changes here; the size is passed as a callable for SeekTarget to ask.
  FPosition = SeekTarget(FPosition, Offset, Origin, [this] { return Size(); });
  return FPosition;
}

}  // namespace Ado
