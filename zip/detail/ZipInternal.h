// Engine-private helpers: a bounds-checked little-endian cursor, a writer, the
// record parsers the directory reader shares with the record writers, and
// positioned stream I/O that reports the system's reason when it fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "zip/ZipErrors.h"
#include "zip/ZipRecords.h"

inline uint16_t LoadU16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadU64(const uint8_t* p) {
  return uint64_t(LoadU32(p)) | uint64_t(LoadU32(p + 4)) << 32;
}
inline void StoreU16(uint8_t* p, uint16_t V) {
  p[0] = uint8_t(V);
  p[1] = uint8_t(V >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t V) {
  StoreU16(p, uint16_t(V));
  StoreU16(p + 2, uint16_t(V >> 16));
}
inline void StoreU64(uint8_t* p, uint64_t V) {
  StoreU32(p, uint32_t(V));
  StoreU32(p + 4, uint32_t(V >> 32));
}

// Current and Total of an event that counts in int: both halved together until
// Total fits, so that a bar over more than 2 GiB moves in proportion and never
// wraps.
inline void ScaleProgress(uint64_t Current, uint64_t Total, int& ScaledCurrent, int& ScaledTotal) {
  while (Total > 0x7FFFFFFF || Current > 0x7FFFFFFF) {
    Total >>= 1;
    Current >>= 1;
  }
  ScaledCurrent = int(Current);
  ScaledTotal = int(Total);
}

// Reads little-endian values from a byte range; a read past the end answers 0
// and marks the cursor failed, so callers check Ok() once after a record.
class TByteReader {
 public:
  explicit TByteReader(std::string_view Data) : FData(Data) {}
  TByteReader(const void* Data, size_t Size) : FData(static_cast<const char*>(Data), Size) {}
  size_t Remaining() const { return FData.size() - FPos; }
  size_t Pos() const { return FPos; }
  bool Ok() const { return FOk; }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = LoadU16(Ptr());
    FPos += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = LoadU32(Ptr());
    FPos += 4;
    return v;
  }
  uint64_t U64() {
    if (!Need(8)) return 0;
    uint64_t v = LoadU64(Ptr());
    FPos += 8;
    return v;
  }
  // The next N bytes at once, for a record's fixed part (none when they are not
  // there).
  const uint8_t* Fixed(size_t N) {
    if (!Need(N)) return nullptr;
    const uint8_t* p = Ptr();
    FPos += N;
    return p;
  }
  bool Skip(size_t N) {
    if (!Need(N)) return false;
    FPos += N;
    return true;
  }
  bool Bytes(size_t N, std::string& Out) {
    if (!Need(N)) return false;
    // Built new rather than assigned: the directory reader fills thousands of
    // empty strings, and construction skips assign's checks.
    if (N == 0)
      Out.clear();
    else if (Out.empty())
      Out = std::string(FData.data() + FPos, N);
    else
      Out.assign(FData.data() + FPos, N);
    FPos += N;
    return true;
  }
  bool Bytes(size_t N, TFieldBytes& Out) {
    if (!Need(N)) return false;
    Out.Assign(FData.data() + FPos, N);
    FPos += N;
    return true;
  }

 private:
  bool Need(size_t N) {
    if (Remaining() < N) FOk = false;
    return FOk;
  }
  const uint8_t* Ptr() const { return reinterpret_cast<const uint8_t*>(FData.data()) + FPos; }
  std::string_view FData;
  size_t FPos = 0;
  bool FOk = true;
};

class TByteWriter {
 public:
  void U16(uint16_t V) {
    FData.push_back(char(V & 0xFF));
    FData.push_back(char(V >> 8));
  }
  void U32(uint32_t V) {
    U16(uint16_t(V & 0xFFFF));
    U16(uint16_t(V >> 16));
  }
  void U64(uint64_t V) {
    U32(uint32_t(V));
    U32(uint32_t(V >> 32));
  }
  // Exactly N bytes of S: the length a record states, zero-padded if S is short.
  void Bytes(std::string_view S, size_t N) {
    FData.append(S, 0, std::min(N, S.size()));
    if (N > S.size()) FData.append(N - S.size(), '\0');
  }
  const std::string& Data() const { return FData; }
  std::string& Data() { return FData; }

 private:
  std::string FData;
};

// The record parsers read exactly the record's size through a TByteReader.
// ParseEndRecord needs 22 bytes at B.
TZipEndRecord ParseEndRecord(const uint8_t* B);
// The Zip64 end record at B (56 bytes): false without its signature. Fills the
// values of End its classic record escapes (the others it already holds).
bool ParseZip64EndRecord(const uint8_t* B, TZipEndRecord& End);
// The offset of the Zip64 end record a locator at B (20 bytes) names; false
// without the locator's signature.
bool ParseZip64Locator(const uint8_t* B, uint64_t& Zip64End);
// The data of the Zip64 block among the extra blocks of Extra; false when there
// is none.
bool FindZip64Block(std::string_view Extra, std::string_view& Block);
// Extra without its Zip64 block (as it is when its blocks do not parse).
std::string ExtraWithoutZip64(std::string_view Extra);
// Takes the sizes a local header escapes from its Zip64 block; false when they
// are escaped but the block does not hold them.
bool ApplyLocalZip64(TLocalFile& H);
// Parses one central record (46 bytes and its three strings) from the Avail bytes
// at B; answers its length, or 0 when the bytes run out.
size_t ParseCentralHeader(const uint8_t* B, size_t Avail, TCentralDirectoryFile& C);
// The 30 fixed bytes of a local header at B; false when the signature is not there.
bool ParseLocalFixed(const uint8_t* B, TLocalFile& R);
// A whole local header (fixed part, name, extra field, the sizes of its Zip64
// block) from the Avail bytes at B; false when they do not hold it.
bool ParseLocalHeader(const uint8_t* B, size_t Avail, TLocalFile& R);
void AppendLocalHeader(TByteWriter& W, const TLocalFile& H);
// Whether S is UTF-8 with at least one non-ASCII character: only then may the
// name carry the UTF-8 flag (readers refuse a flagged name that is not UTF-8).
bool NeedsUtf8Flag(const std::string& S);
void AppendCentralHeader(TByteWriter& W, const TCentralDirectoryFile& C);
// Writes the central record C, with Offset as its local header's offset, at P
// (room for CentralRecordLength bytes) and answers the end.
uint8_t* PutCentralHeader(uint8_t* P, const TCentralDirectoryFile& C, uint64_t Offset);
// The classic end record, the values that do not fit escaped.
void AppendEndRecord(TByteWriter& W, const TZipEndRecord& E);
// The Zip64 end record of E and its locator, the record at Pos of the stream.
void AppendZip64EndRecords(TByteWriter& W, const TZipEndRecord& E, uint64_t Pos);

// Reads exactly Count bytes at Offset (file streams without a seek); false when
// fewer are there.
bool ReadStreamAt(TStream& Stream, uint64_t Offset, void* Buffer, size_t Count);
// Writes Count bytes at Offset; a refusal raises EZipError (zeIO) whose message is
// the system's reason for file streams ("No space left on device").
void WriteStreamAt(TStream& Stream, uint64_t Offset, const void* Buffer, size_t Count);
inline void WriteStreamAt(TStream& Stream, uint64_t Offset, std::string_view Data) {
  WriteStreamAt(Stream, Offset, Data.data(), Data.size());
}
// Cuts or extends the stream to Size (zeIO on failure).
void SetStreamSize(TStream& Stream, uint64_t Size);
// Copies Count bytes from Source at From to Target at To, chunk by chunk in
// ascending order (safe for moving data down within one stream). Between chunks
// Step runs (cancel checks, progress) with the bytes copied so far.
template <class TStep>
void CopyStreamRange(TStream& Source, uint64_t From, TStream& Target, uint64_t To, uint64_t Count,
                     TStep&& Step);
void CopyStreamRange(TStream& Source, uint64_t From, TStream& Target, uint64_t To, uint64_t Count);

// ReadLocalHeader for a stream whose size the caller knows.
TLocalFile ReadLocalHeaderIn(TStream& Stream, int64_t Size, uint64_t Offset, bool HeaderOnly,
                             const TCentralDirectoryFile* Central);

// --- template definitions ------------------------------------------------------

constexpr size_t CopyChunk = 1 << 20;

// Copies up to Count bytes between two files inside the system (no pass through
// this process); answers how many, 0 when the system cannot for these files.
uint64_t CopyFileRange(TStream& Source, uint64_t From, TStream& Target, uint64_t To,
                       uint64_t Count);

template <class TStep>
void CopyStreamRange(TStream& Source, uint64_t From, TStream& Target, uint64_t To, uint64_t Count,
                     TStep&& Step) {
  uint64_t done = 0;
  // Within one file only where the ranges do not overlap.
  if (&Source != &Target || From + Count <= To || To + Count <= From) {
    while (done < Count) {
      uint64_t n = CopyFileRange(Source, From + done, Target, To + done,
                                 std::min<uint64_t>(CopyChunk, Count - done));
      if (n == 0) break;
      done += n;
      Step(done);
    }
  }
  if (done == Count) return;
  // Left uninitialised: every byte is read into before it is written.
  std::unique_ptr<char[]> buf(new char[size_t(std::min<uint64_t>(CopyChunk, Count - done))]);
  while (done < Count) {
    size_t n = size_t(std::min<uint64_t>(CopyChunk, Count - done));
    if (!ReadStreamAt(Source, From + done, buf.get(), n))
      throw EZipError(zeTruncated, "Stream read error");
    WriteStreamAt(Target, To + done, buf.get(), n);
    done += n;
    Step(done);
  }
}
