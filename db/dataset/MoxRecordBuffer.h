// The record buffers of a TMoxAdoTable and the bookmarks they carry. A buffer
// starts with a TMoxRecordHeader (row number, value lines, bookmark flag and
// bookmark, serial); the calculated-fields area follows it. The pool allocates and
// frees buffers and knows which are alive, so that a stream holding one can tell
// whether it still exists. The bookmark codec is the one place that turns a row's
// bookmark into the bytes the dataset hands out, and back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ado/ValueStream.h"
#include "platform/db/BlobContent.h"
#include "platform/db/DbTypes.h"

// Content that the next post streams into a line's column (SetBlobContent).
struct TMoxPendingContent {
  TBlobContent Content;
  int64_t Size = 0;
  Ado::ValueVersion Replaces;  // of the value Content.Replaces read
  std::string ReadAll() const;
};

// One line of a record buffer: the value as text and its modified mark. A line
// with pending content holds that content's size as its text.
struct TMoxRecordLine {
  std::string Text;
  bool Modified = false;
  std::shared_ptr<TMoxPendingContent> Pending;
};
using TMoxRecordLines = std::vector<TMoxRecordLine>;

// The header at the start of every record buffer; the calculated-fields area
// follows it.
struct TMoxRecordHeader {
  int32_t RecordNumber = -1;               // the row index when read; -1 for a new row
  TMoxRecordLines* FieldValues = nullptr;  // owned by the buffer
  uint8_t BookmarkFlag = bfCurrent;
  double Bookmark = 0;  // the row's bookmark; 0: none
  uint64_t Serial = 0;  // identity of this allocation (streams check it)
};

// A row's bookmark is the recordset's bookmark, a double; the dataset hands it out
// as the double's Size bytes in memory order. 0 stands for no bookmark.
namespace MoxBookmark {
inline constexpr int Size = sizeof(double);
std::string Encode(double Value);
// The bookmark of Bytes; 0 unless they are Size bytes long.
double Decode(std::string_view Bytes);
// As Decode, but from the first Size bytes (fewer give the value with the rest
// zero), for ordering bookmarks of any length.
double DecodePrefix(std::string_view Bytes);
void Write(double Value, void* Data);
double Read(const void* Data);
}  // namespace MoxBookmark

class TMoxRecordBuffers {
 public:
  // A zeroed buffer of Size bytes with a header and Lines empty value lines.
  TRecordBuffer Alloc(int Size, int Lines);
  // Frees Buffer (its header and lines too) and clears it; nullptr is ignored.
  void Free(TRecordBuffer& Buffer);
  // Whether Buffer is alive and is still the allocation Serial named.
  bool Owns(TRecordBuffer Buffer, uint64_t Serial) const;
  // The live buffers, each with its serial.
  const std::unordered_map<TRecordBuffer, uint64_t>& Live() const { return FLive; }
  static TMoxRecordHeader* Header(TRecordBuffer Buffer) {
    return reinterpret_cast<TMoxRecordHeader*>(Buffer);
  }

 private:
  uint64_t FNextSerial = 1;
  std::unordered_map<TRecordBuffer, uint64_t> FLive;
};
