// Record buffers and the bookmark codec (see MoxRecordBuffer.h).
#include "db/dataset/MoxRecordBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace MoxBookmark {

std::string Encode(double Value) {
  std::string Bytes(Size, '\0');
  std::memcpy(Bytes.data(), &Value, Size);
  return Bytes;
}

double Decode(std::string_view Bytes) {
  return Bytes.size() == static_cast<size_t>(Size) ? DecodePrefix(Bytes) : 0;
}

double DecodePrefix(std::string_view Bytes) {
  // Starting from 0 keeps the bytes that a short input does not cover at zero.
  double Value = 0;
  std::memcpy(&Value, Bytes.data(), std::min<size_t>(Size, Bytes.size()));
  return Value;
}

void Write(double Value, void* Data) {
  std::memcpy(Data, &Value, Size);
}

double Read(const void* Data) {
  double Value;
  // Copying the bytes avoids reading a double through a pointer that may not be aligned for one.
  std::memcpy(&Value, Data, Size);
  return Value;
}

}  // namespace MoxBookmark

TRecordBuffer TMoxRecordBuffers::Alloc(int Size, int Lines) {
  // Size must cover at least the header, which is constructed in place at the start.
  TRecordBuffer B = new uint8_t[Size]();
  auto* H = new (B) TMoxRecordHeader;
  H->FieldValues = new TMoxRecordLines(Lines);
  // Serials are not reused, so a new buffer at a freed buffer's address still fails Owns for the
  // old serial.
  H->Serial = FNextSerial++;
  FLive[B] = H->Serial;
  return B;
}

void TMoxRecordBuffers::Free(TRecordBuffer& Buffer) {
  if (!Buffer) return;
  TMoxRecordHeader* H = Header(Buffer);
  delete H->FieldValues;
  // The header was built by placement new, so delete[] on the bytes would not destroy it.
  H->~TMoxRecordHeader();
  FLive.erase(Buffer);
  delete[] Buffer;
  Buffer = nullptr;
}

bool TMoxRecordBuffers::Owns(TRecordBuffer Buffer, uint64_t Serial) const {
  // Only the address is looked up and the buffer is not read, so asking about a freed one is
  // allowed.
  auto It = FLive.find(Buffer);
  return It != FLive.end() && It->second == Serial;
}
