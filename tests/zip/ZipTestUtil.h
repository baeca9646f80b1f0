// Helpers for the archive tests: files, peers run as commands, and a small writer
// of hand-made archives for the cases no tool produces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
