// Helpers for the archive tests: files, peers run as commands, and a small writer
// of hand-made archives for the cases no tool produces.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/FileUtils.h"
#include "zip/MoxZip.h"

inline void WriteFileBytes(const std::string& Name, const std::string& Data) {
  std::ofstream f(Name, std::ios::binary | std::ios::trunc);
  f.write(Data.data(), std::streamsize(Data.size()));
}

inline std::string ReadFileBytes(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs a shell command; answers its exit status and (optionally) its output.
inline int Shell(const std::string& Command, std::string* Output = nullptr) {
  std::string cmd = Command + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (Output) *Output = out;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline bool HavePeer(const std::string& Program) {
  return Shell("command -v " + Program + " >/dev/null") == 0;
}

inline std::string Quote(const std::string& S) {
  std::string r = "'";
  for (char c : S) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// Deterministic, partly compressible bytes.
inline std::string SampleData(size_t Size, uint32_t Seed = 1) {
  std::string s(Size, '\0');
  uint32_t x = Seed * 2654435761u + 1;
  for (size_t i = 0; i < Size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = (i % 7 < 4) ? char('a' + (i / 13) % 26) : char(x >> 24);
  }
  return s;
}

// Bytes that do not compress.
inline std::string RandomBytes(size_t Size, uint32_t Seed) {
  std::string s(Size, '\0');
  uint64_t x = Seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = char(x >> 32);
  }
  return s;
}

// A hand-made archive: local records, central directory, end record, comment.
struct TCraftEntry {
  std::string Name;
  std::string Data;  // stored bytes as they go into the archive
  uint16_t Method = 0;
  uint16_t Flag = 0;
  uint32_t Crc = 0;
  uint32_t Size = 0;  // uncompressed size
  uint32_t Attr = 0x20;
  uint16_t MadeBy = 20;           // 0x0314: a Unix host, the mode in Attr's high half
  uint32_t DosDate = 0x5A210000;  // 2025-01-01 00:00
  std::string LocalExtra, CentralExtra, Comment;
  bool Descriptor = false;  // write sizes in a signed data descriptor
};

inline void Put16(std::string& S, uint32_t V) {
  S += char(V & 0xFF);
  S += char((V >> 8) & 0xFF);
}
inline void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

inline TCraftEntry Stored(const std::string& Name, const std::string& Data) {
  TCraftEntry e;
  e.Name = Name;
  e.Data = Data;
  e.Crc = StringCrc32(Data);
  e.Size = uint32_t(Data.size());
  return e;
}

// An entry made on a Unix host with Mode (type and permissions).
inline TCraftEntry UnixEntry(const std::string& Name, const std::string& Data, uint32_t Mode) {
  TCraftEntry e = Stored(Name, Data);
  e.MadeBy = 0x0314;
  e.Attr = Mode << 16 | ((Mode & 0170000) == 0040000 ? 0x10 : 0x20);
  return e;
}

inline std::string Craft(const std::vector<TCraftEntry>& Entries, const std::string& Comment = {},
                         const std::string& Prefix = {}) {
  std::string out = Prefix, dir;
  std::vector<uint32_t> offsets;
  for (const auto& e : Entries) {
    offsets.push_back(uint32_t(out.size() - Prefix.size()));
    Put32(out, 0x04034B50);
    Put16(out, 20);
    Put16(out, e.Flag | (e.Descriptor ? 8 : 0));
    Put16(out, e.Method);
    Put32(out, e.DosDate);
    Put32(out, e.Descriptor ? 0 : e.Crc);
    Put32(out, e.Descriptor ? 0 : uint32_t(e.Data.size()));
    Put32(out, e.Descriptor ? 0 : e.Size);
    Put16(out, uint32_t(e.Name.size()));
    Put16(out, uint32_t(e.LocalExtra.size()));
    out += e.Name + e.LocalExtra + e.Data;
    if (e.Descriptor) {
      Put32(out, 0x08074B50);
      Put32(out, e.Crc);
      Put32(out, uint32_t(e.Data.size()));
      Put32(out, e.Size);
    }
  }
  for (size_t i = 0; i < Entries.size(); ++i) {
    const auto& e = Entries[i];
    Put32(dir, 0x02014B50);
    Put16(dir, e.MadeBy);
    Put16(dir, 20);
    Put16(dir, e.Flag | (e.Descriptor ? 8 : 0));
    Put16(dir, e.Method);
    Put32(dir, e.DosDate);
    Put32(dir, e.Crc);
    Put32(dir, uint32_t(e.Data.size()));
    Put32(dir, e.Size);
    Put16(dir, uint32_t(e.Name.size()));
    Put16(dir, uint32_t(e.CentralExtra.size()));
    Put16(dir, uint32_t(e.Comment.size()));
    Put16(dir, 0);
    Put16(dir, 0);
    Put32(dir, e.Attr);
    Put32(dir, offsets[i]);
    dir += e.Name + e.CentralExtra + e.Comment;
  }
  uint32_t dirStart = uint32_t(out.size() - Prefix.size());
  out += dir;
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, uint32_t(Entries.size()));
  Put16(out, uint32_t(Entries.size()));
  Put32(out, uint32_t(dir.size()));
  Put32(out, dirStart);
  Put16(out, uint32_t(Comment.size()));
  out += Comment;
  return out;
}

// The CRC-32 of Count zero bytes, without reading them.
inline uint32_t ZerosCrc(uint64_t Count) {
  const std::string block(1 << 20, '\0');
  const uLong one = crc32(0, reinterpret_cast<const Bytef*>(block.data()), uInt(block.size()));
  uLong crc = crc32(0, nullptr, 0);
  for (uint64_t done = 0; done + block.size() <= Count; done += block.size())
    crc = crc32_combine(crc, one, z_off_t(block.size()));
  const size_t rest = size_t(Count % block.size());
  return uint32_t(crc32_combine(
      crc, crc32(0, reinterpret_cast<const Bytef*>(block.data()), uInt(rest)), z_off_t(rest)));
}

// A memory stream whose writes start failing after a budget of bytes, or whose
// FailAt-th write (counting from 1) fails once.
class TFailingStream : public TMemoryStream {
 public:
  int64_t Budget = -1;
  int FailAt = 0;
  int Writes = 0;
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (++Writes == FailAt) return 0;
    if (Budget >= 0) {
      if (Budget < Count) return 0;
      Budget -= Count;
    }
    return TMemoryStream::Write(Buffer, Count);
  }
};

inline void Put64(std::string& S, uint64_t V) {
  Put32(S, uint32_t(V));
  Put32(S, uint32_t(V >> 32));
}

// The Zip64 extra block holding Values in order.
inline std::string Zip64Block(const std::vector<uint64_t>& Values) {
  std::string b;
  Put16(b, 1);
  Put16(b, uint32_t(Values.size() * 8));
  for (uint64_t v : Values) Put64(b, v);
  return b;
}

// A hand-made archive with Zip64 records, stored entries only.
struct TCraft64Entry {
  std::string Name, Data;
  // Central record: the values written as escapes, their true values in its block.
  bool EscapeSize = false, EscapePacked = false, EscapeOffset = false;
  // Local header: both sizes escaped, both in its block.
  bool LocalZip64 = false;
  // Bit 3: zero sizes in the local header, a descriptor with sizes of 8 bytes.
  bool WideDescriptor = false;
};
struct TCraft64End {
  bool Zip64Record = true;  // a Zip64 end record and its locator
  bool EscapeCount = false, EscapeSize = false, EscapeOffset = false;
};

inline std::string Craft64(const std::vector<TCraft64Entry>& Entries, const TCraft64End& End,
                           const std::string& Comment = {}, const std::string& Prefix = {}) {
  std::string out = Prefix, dir;
  std::vector<uint64_t> offsets;
  for (const auto& e : Entries) {
    offsets.push_back(out.size() - Prefix.size());
    const uint32_t crc = StringCrc32(e.Data);
    const bool z64 = e.LocalZip64 || e.WideDescriptor;
    const std::string extra = z64 ? Zip64Block({e.WideDescriptor ? 0 : e.Data.size(),
                                                e.WideDescriptor ? 0 : e.Data.size()})
                                  : std::string();
    Put32(out, 0x04034B50);
    Put16(out, z64 ? 45 : 20);
    Put16(out, e.WideDescriptor ? 8 : 0);
    Put16(out, 0);
    Put32(out, 0x5A210000);
    Put32(out, e.WideDescriptor ? 0 : crc);
    Put32(out, z64 ? 0xFFFFFFFF : uint32_t(e.Data.size()));
    Put32(out, z64 ? 0xFFFFFFFF : uint32_t(e.Data.size()));
    Put16(out, uint32_t(e.Name.size()));
    Put16(out, uint32_t(extra.size()));
    out += e.Name + extra + e.Data;
    if (e.WideDescriptor) {
      Put32(out, 0x08074B50);
      Put32(out, crc);
      Put64(out, e.Data.size());
      Put64(out, e.Data.size());
    }
  }
  for (size_t i = 0; i < Entries.size(); ++i) {
    const auto& e = Entries[i];
    std::vector<uint64_t> block;
    if (e.EscapeSize) block.push_back(e.Data.size());
    if (e.EscapePacked) block.push_back(e.Data.size());
    if (e.EscapeOffset) block.push_back(offsets[i]);
    const std::string extra = block.empty() ? std::string() : Zip64Block(block);
    Put32(dir, 0x02014B50);
    Put16(dir, 20);
    Put16(dir, block.empty() ? 20 : 45);
    Put16(dir, e.WideDescriptor ? 8 : 0);
    Put16(dir, 0);
    Put32(dir, 0x5A210000);
    Put32(dir, StringCrc32(e.Data));
    Put32(dir, e.EscapePacked ? 0xFFFFFFFF : uint32_t(e.Data.size()));
    Put32(dir, e.EscapeSize ? 0xFFFFFFFF : uint32_t(e.Data.size()));
    Put16(dir, uint32_t(e.Name.size()));
    Put16(dir, uint32_t(extra.size()));
    Put16(dir, 0);
    Put16(dir, 0);
    Put16(dir, 0);
    Put32(dir, 0x20);
    Put32(dir, e.EscapeOffset ? 0xFFFFFFFF : uint32_t(offsets[i]));
    dir += e.Name + extra;
  }
  const uint64_t dirStart = out.size() - Prefix.size();
  out += dir;
  if (End.Zip64Record) {
    const uint64_t at = out.size() - Prefix.size();
    Put32(out, 0x06064B50);
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, Entries.size());
    Put64(out, Entries.size());
    Put64(out, dir.size());
    Put64(out, dirStart);
    Put32(out, 0x07064B50);
    Put32(out, 0);
    Put64(out, at);
    Put32(out, 1);
  }
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, End.EscapeCount ? 0xFFFF : uint32_t(Entries.size()));
  Put16(out, End.EscapeCount ? 0xFFFF : uint32_t(Entries.size()));
  Put32(out, End.EscapeSize ? 0xFFFFFFFF : uint32_t(dir.size()));
  Put32(out, End.EscapeOffset ? 0xFFFFFFFF : uint32_t(dirStart));
  Put16(out, uint32_t(Comment.size()));
  out += Comment;
  return out;
}

// Size zero bytes to read, made as they are read.
class TZeroStream : public TStream {
 public:
  explicit TZeroStream(int64_t Size) : FSize(Size) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::max<int64_t>(0, std::min(Count, FSize - FPos));
    std::memset(Buffer, 0, size_t(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FPos = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : FSize + Offset;
    return FPos;
  }

 private:
  int64_t FSize, FPos = 0;
};

// Takes what it is given and keeps nothing.
class TNullStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override { return Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

// An archive held in memory, opened by a component; the stream stays the test's.
struct TMemZip {
  TMoxZip Zip;
  TMemoryStream* Stream = new TMemoryStream;
  explicit TMemZip(const std::string& Bytes) {
    Stream->Write(Bytes.data(), int64_t(Bytes.size()));
    Stream->SetPosition(0);
    Zip.Open(Stream);
    if (!Zip.IsZipFile()) Stream = nullptr;  // freed by the component
  }
  ~TMemZip() {
    Zip.OnZipChange = nullptr;  // handlers may capture what the test already left
    Zip.Close();
    delete Stream;
  }
  std::string Bytes() const { return Stream ? Stream->DataString() : std::string(); }
  std::string Extract(int Index) {
    TMemoryStream m;
    Zip.ExtractToStream(Index, m);
    return m.DataString();
  }
};
