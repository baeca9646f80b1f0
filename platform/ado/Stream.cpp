// The in-memory stream of bytes or text.
#include "platform/ado/Stream.h"

#include "platform/ado/detail/Internal.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace Ado {

// Keeps the content in one string with a byte offset that reads, writes and repositioning share.
// Open empties the stream and puts it at zero; reads, writes and file transfers need it open and
// raise an error otherwise. Reading and writing move the offset forward, so content just written
// is read back only after the position is set back. The stream type decides whether the binary or
// the text calls are accepted.
void Stream::CheckOpen() const {
  if (!FOpen) Raise(adErrObjectClosed, Detail::kObjectClosed);
}

void Stream::SetType(StreamTypeEnum Value) {
  if (FOpen && FPosition != 0)
    Raise(adErrIllegalOperation, "Operation is not allowed in this context.");
  FType = Value;
}

void Stream::Open() {
  FOpen = true;
  FData.clear();
  FPosition = 0;
}

void Stream::Close() {
  CheckOpen();
  FOpen = false;
  FData.clear();
  // Clearing keeps the capacity; this asks the string to give the memory back too.
  FData.shrink_to_fit();
  FPosition = 0;
}

void Stream::SetPosition(int64_t Value) {
  CheckOpen();
  if (Value < 0 || Value > Size()) Raise(adErrInvalidArgument, Detail::kBadArgument);
  FPosition = Value;
}

void Stream::SetEOS() {
  CheckOpen();
  // The position stays where it is, so it is now the end.
  FData.resize(static_cast<size_t>(FPosition));
}

Variant Stream::Read(int64_t NumBytes) {
  CheckOpen();
  if (FType != adTypeBinary)
    Raise(adErrIllegalOperation, "Operation is not allowed in this context.");
  if (FPosition >= Size()) return Variant::Null();
  int64_t N = Size() - FPosition;
  // A negative count, such as adReadAll, fails this test and leaves N as the whole rest.
  if (NumBytes >= 0 && NumBytes < N) N = NumBytes;
  std::string R = FData.substr(static_cast<size_t>(FPosition), static_cast<size_t>(N));
  FPosition += N;
  return Variant::FromBytes(std::move(R));
}

std::string Stream::ReadText(int64_t NumChars) {
  CheckOpen();
  if (FType != adTypeText)
    Raise(adErrIllegalOperation, "Operation is not allowed in this context.");
  if (FPosition >= Size()) return {};
  int64_t N = Size() - FPosition;
  if (NumChars == adReadLine) {
    size_t End = FData.find('\n', static_cast<size_t>(FPosition));
    size_t Stop = End == std::string::npos ? FData.size() : End;
    std::string Line = FData.substr(static_cast<size_t>(FPosition), Stop - FPosition);
    // With "ab\r\ncd" read from 0, the line feed is at 3: the result is "ab" and the position
    // becomes 4. A last line without a line feed runs to the end.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    FPosition = End == std::string::npos ? Size() : static_cast<int64_t>(End + 1);
    return Line;
  }
  if (NumChars >= 0 && NumChars < N) N = NumChars;
  std::string R = FData.substr(static_cast<size_t>(FPosition), static_cast<size_t>(N));
  FPosition += N;
  return R;
}

void Stream::Write(const std::string& Bytes) {
  CheckOpen();
  size_t P = static_cast<size_t>(FPosition);
  // Overwrites in place and grows only past the end: "XY" at 2 in "abcdef" gives "abXYef", while
  // "XYZ" at 5 first extends it to 8 bytes.
  if (P + Bytes.size() > FData.size()) FData.resize(P + Bytes.size());
  FData.replace(P, Bytes.size(), Bytes);
  FPosition += static_cast<int64_t>(Bytes.size());
}

void Stream::Write(const Variant& Buffer) {
  if (FType != adTypeBinary)
    Raise(adErrIllegalOperation, "Operation is not allowed in this context.");
  Write(Buffer.IsBytes() ? Buffer.Bytes() : Buffer.AsString());
}

void Stream::WriteText(const std::string& Text, StreamWriteEnum Options) {
  if (FType != adTypeText)
    Raise(adErrIllegalOperation, "Operation is not allowed in this context.");
  Write(Options == adWriteLine ? Text + "\r\n" : Text);
}

void Stream::LoadFromFile(const std::string& FileName) {
  CheckOpen();
  try {
    TFileStream F(FileName, fmOpenRead);
    // FData is assigned only once ReadAll has returned, so a failed read leaves the old content
    // and position.
    FData = F.ReadAll();
  } catch (const Exception&) {
    Raise(E_FAIL_, "File could not be opened.");
  }
  FPosition = 0;
}

void Stream::SaveToFile(const std::string& FileName) const {
  CheckOpen();
  try {
    TFileStream F(FileName, fmCreate);
    // Writes the whole content wherever the position is, and does not move it.
    F.WriteString(FData);
  } catch (const Exception&) {
    Raise(E_FAIL_, "Write to file failed.");
  }
}

}  // namespace Ado
