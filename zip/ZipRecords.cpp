// Byte form of the three ZIP records, CRC-32 and DOS dates.
#include "zip/ZipRecords.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zip/ZipInternal.h"

uint32_t UpdateCrc32(uint32_t Crc, const void* Data, size_t Size) {
  const auto* p = static_cast<const Bytef*>(Data);
  // zlib's crc32 is the reflected 0xEDB88320 CRC of the format; feed it in pieces
  // that fit its 32-bit length argument.
  uLong c = Crc;
  while (Size > 0) {
    uInt n = static_cast<uInt>(std::min<size_t>(Size, 1u << 30));
    c = crc32(c, p, n);
    p += n;
    Size -= n;
  }
  return static_cast<uint32_t>(c);
}

uint32_t StringCrc32(const std::string& Data) {
  return UpdateCrc32(0, Data.data(), Data.size());
}

uint32_t DateTimeToDosDate(TDateTime DateTime) {
  return DateTimeToFileDate(DateTime);
}

TDateTime DosDateToDateTime(uint32_t DosDate) {
  TDateTime result;
  if (TryFileDateToDateTime(DosDate, result)) return result;
  return EncodeDate(1980, 1, 1);
}

// --- reading -------------------------------------------------------------------

namespace {

bool ReadAt(TStream& Stream, uint64_t Offset, void* Buffer, size_t Count) {
  return ReadStreamAt(Stream, Offset, Buffer, Count);
}

bool HasZip64Extra(std::string_view Extra) {
  TByteReader r(Extra);
  while (r.Remaining() >= 4) {
    uint16_t id = r.U16(), len = r.U16();
    if (id == Zip64ExtraId) return true;
    if (!r.Skip(len)) break;
  }
  return false;
}

// Length of the data descriptor at Pos: with or without its signature, with 8-byte
// sizes when the header carries a Zip64 extra field.
uint32_t DescriptorLength(TStream& Stream, uint64_t Pos, uint32_t Crc, bool Zip64) {
  uint8_t b[8];
  if (ReadAt(Stream, Pos, b, sizeof b)) {
    uint32_t first = LoadU32(b), second = LoadU32(b + 4);
    if (first == DataDescriptorSig && second == Crc) return Zip64 ? 24 : DataDescriptorSize;
    if (first == Crc) return Zip64 ? 20 : 12;
    if (first == DataDescriptorSig) return Zip64 ? 24 : DataDescriptorSize;
  }
  return DataDescriptorSize;
}

}  // namespace

TLocalFile ReadLocalHeader(TStream& Stream, uint64_t Offset, bool HeaderOnly,
                           const TCentralDirectoryFile* Central) {
  return ReadLocalHeaderIn(Stream, Stream.Size(), Offset, HeaderOnly, Central);
}

bool ReadStreamAt(TStream& Stream, uint64_t Offset, void* Buffer, size_t Count) {
  if (Count == 0) return true;
  // File streams read in one call without moving their position.
  if (auto* f = dynamic_cast<TFileStream*>(&Stream)) {
    auto* p = static_cast<char*>(Buffer);
    while (Count > 0) {
      ssize_t n = ::pread(f->Handle(), p, Count, off_t(Offset));
      if (n <= 0) return false;
      p += n;
      Offset += uint64_t(n);
      Count -= size_t(n);
    }
    return true;
  }
  if (Stream.Seek(static_cast<int64_t>(Offset), soBeginning) != static_cast<int64_t>(Offset))
    return false;
  return Stream.Read(Buffer, static_cast<int64_t>(Count)) == static_cast<int64_t>(Count);
}

TLocalFile ReadLocalHeaderIn(TStream& Stream, int64_t size, uint64_t Offset, bool HeaderOnly,
                             const TCentralDirectoryFile* Central) {
  TLocalFile h;
  if (static_cast<int64_t>(Offset) + LocalFileHeaderSize > size) return h;
  // One read for the fixed part and, in most archives, the name and extra field.
  uint8_t buf[LocalFileHeaderSize + 512];
  size_t want =
      static_cast<size_t>(std::min<int64_t>(sizeof buf, size - static_cast<int64_t>(Offset)));
  if (!ReadAt(Stream, Offset, buf, want)) return h;
  TLocalFile r;
  if (!ParseLocalFixed(buf, r)) return h;
  size_t var = size_t(r.FilenameLength) + r.ExtraFieldLength;
  uint64_t dataStart = uint64_t(Offset) + LocalFileHeaderSize + var;
  if (dataStart > uint64_t(size)) return h;
  if (LocalFileHeaderSize + var <= want) {
    const char* v = reinterpret_cast<char*>(buf) + LocalFileHeaderSize;
    r.FileName.assign(v, r.FilenameLength);
    r.ExtraField.assign(v + r.FilenameLength, r.ExtraFieldLength);
  } else {
    r.FileName.resize(r.FilenameLength);
    r.ExtraField.resize(r.ExtraFieldLength);
    uint64_t at = uint64_t(Offset) + LocalFileHeaderSize;
    if (!ReadAt(Stream, at, r.FileName.data(), r.FilenameLength) ||
        !ReadAt(Stream, at + r.FilenameLength, r.ExtraField.data(), r.ExtraFieldLength))
      return h;
  }
  if (r.GeneralPurposeBitFlag & FlagDescriptor) {
    // The header's CRC and sizes are zero or escapes: the central record has them.
    if (Central) {
      r.Crc32 = Central->Crc32;
      r.CompressedSize = Central->CompressedSize;
      r.UncompressedSize = Central->UncompressedSize;
    }
    r.DescriptorSize = DescriptorLength(Stream, dataStart + r.CompressedSize, r.Crc32,
                                        HasZip64Extra(r.ExtraField));
  }
  if (!HeaderOnly && r.CompressedSize > 0) {
    // Never more than the stream holds: a hostile size must not allocate.
    uint64_t avail = dataStart < uint64_t(size) ? uint64_t(size) - dataStart : 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(r.CompressedSize, avail));
    r.CompressedData.resize(n);
    if (n && !ReadAt(Stream, dataStart, r.CompressedData.data(), n)) r.CompressedData.clear();
  }
  return r;
}

bool ParseLocalFixed(const uint8_t* b, TLocalFile& R) {
  TByteReader r(b, LocalFileHeaderSize);
  if (r.U32() != LocalFileHeaderSig) return false;
  R.LocalFileHeaderSignature = LocalFileHeaderSig;
  R.VersionNeededToExtract = r.U16();
  R.GeneralPurposeBitFlag = r.U16();
  R.CompressionMethod = r.U16();
  R.LastModFileTimeDate = r.U32();
  R.Crc32 = r.U32();
  R.CompressedSize = r.U32();
  R.UncompressedSize = r.U32();
  R.FilenameLength = r.U16();
  R.ExtraFieldLength = r.U16();
  return r.Ok();
}

bool ReadEndRecord(TStream& Stream, TZipEndRecord& Record) {
  uint8_t b[EndOfCentralDirSize];
  if (Stream.Read(b, sizeof b) != sizeof b) return false;
  Record = ParseEndRecord(b);
  return true;
}

TZipEndRecord ParseEndRecord(const uint8_t* b) {
  TByteReader r(b, EndOfCentralDirSize);
  TZipEndRecord e;
  e.EndOfCentralDirSignature = r.U32();
  e.NumberOfThisDisk = r.U16();
  e.NumberOfTheDiskWithTheStart = r.U16();
  e.TotalEntriesOnThisDisk = r.U16();
  e.TotalEntries = r.U16();
  e.SizeOfTheCentralDirectory = r.U32();
  e.OffsetOfStartOfCentralDirectory = r.U32();
  e.ZipfileCommentLength = r.U16();
  return e;
}

size_t ParseCentralHeader(const uint8_t* B, size_t Avail, TCentralDirectoryFile& C) {
  TByteReader r(B, Avail);
  // One bounds check for the 46 fixed bytes: a directory holds thousands.
  const uint8_t* f = r.Fixed(CentralFileHeaderSize);
  if (!f) return 0;
  C.CentralFileHeaderSignature = LoadU32(f);
  C.VersionMadeBy = LoadU16(f + 4);
  C.VersionNeededToExtract = LoadU16(f + 6);
  C.GeneralPurposeBitFlag = LoadU16(f + 8);
  C.CompressionMethod = LoadU16(f + 10);
  C.LastModFileTimeDate = LoadU32(f + 12);
  C.Crc32 = LoadU32(f + 16);
  C.CompressedSize = LoadU32(f + 20);
  C.UncompressedSize = LoadU32(f + 24);
  C.FilenameLength = LoadU16(f + 28);
  C.ExtraFieldLength = LoadU16(f + 30);
  C.FileCommentLength = LoadU16(f + 32);
  C.DiskNumberStart = LoadU16(f + 34);
  C.InternalFileAttributes = LoadU16(f + 36);
  C.ExternalFileAttributes = LoadU32(f + 38);
  C.RelativeOffsetOfLocalHeader = LoadU32(f + 42);
  if (!r.Bytes(C.FilenameLength, C.FileName) || !r.Bytes(C.ExtraFieldLength, C.ExtraField) ||
      !r.Bytes(C.FileCommentLength, C.FileComment))
    return 0;
  return r.Pos();
}

// --- writing -------------------------------------------------------------------

TLocalFile LocalHeaderFor(const TCentralDirectoryFile& C) {
  TLocalFile l;
  l.LocalFileHeaderSignature = LocalFileHeaderSig;
  l.VersionNeededToExtract = C.VersionNeededToExtract;
  l.GeneralPurposeBitFlag = C.GeneralPurposeBitFlag;
  l.CompressionMethod = C.CompressionMethod;
  l.LastModFileTimeDate = C.LastModFileTimeDate;
  l.Crc32 = C.Crc32;
  l.CompressedSize = C.CompressedSize;
  l.UncompressedSize = C.UncompressedSize;
  l.FilenameLength = C.FilenameLength;
  l.ExtraFieldLength = C.ExtraFieldLength;
  l.FileName = C.FileName;
  l.ExtraField = C.ExtraField;
  return l;
}

void AppendLocalHeader(TByteWriter& w, const TLocalFile& H) {
  w.U32(H.LocalFileHeaderSignature);
  w.U16(H.VersionNeededToExtract);
  w.U16(H.GeneralPurposeBitFlag);
  w.U16(H.CompressionMethod);
  w.U32(H.LastModFileTimeDate);
  w.U32(H.Crc32);
  w.U32(H.CompressedSize);
  w.U32(H.UncompressedSize);
  w.U16(H.FilenameLength);
  w.U16(H.ExtraFieldLength);
  w.Bytes(H.FileName, H.FilenameLength);
  w.Bytes(H.ExtraField, H.ExtraFieldLength);
}

void WriteLocalHeader(TStream& Stream, const TLocalFile& H, bool WithData) {
  TByteWriter w;
  AppendLocalHeader(w, H);
  if (WithData) w.Bytes(H.CompressedData, H.CompressedData.size());
  Stream.WriteString(w.Data());
}

uint8_t* PutCentralHeader(uint8_t* b, const TCentralDirectoryFile& C, uint32_t Offset) {
  StoreU32(b, C.CentralFileHeaderSignature);
  StoreU16(b + 4, C.VersionMadeBy);
  StoreU16(b + 6, C.VersionNeededToExtract);
  StoreU16(b + 8, C.GeneralPurposeBitFlag);
  StoreU16(b + 10, C.CompressionMethod);
  StoreU32(b + 12, C.LastModFileTimeDate);
  StoreU32(b + 16, C.Crc32);
  StoreU32(b + 20, C.CompressedSize);
  StoreU32(b + 24, C.UncompressedSize);
  StoreU16(b + 28, C.FilenameLength);
  StoreU16(b + 30, C.ExtraFieldLength);
  StoreU16(b + 32, C.FileCommentLength);
  StoreU16(b + 34, C.DiskNumberStart);
  StoreU16(b + 36, C.InternalFileAttributes);
  StoreU32(b + 38, C.ExternalFileAttributes);
  StoreU32(b + 42, Offset);
  b += CentralFileHeaderSize;
  // Exactly the lengths the record states, zero-padded where a string is short.
  auto put = [&b](std::string_view S, size_t N) {
    size_t n = std::min(N, S.size());
    std::memcpy(b, S.data(), n);
    if (N > n) std::memset(b + n, 0, N - n);
    b += N;
  };
  put(C.FileName, C.FilenameLength);
  put(C.ExtraField, C.ExtraFieldLength);
  put(C.FileComment, C.FileCommentLength);
  return b;
}

void AppendCentralHeader(TByteWriter& w, const TCentralDirectoryFile& C) {
  std::string& d = w.Data();
  const size_t at = d.size();
  d.resize(at + CentralFileHeaderSize + C.FilenameLength + C.ExtraFieldLength +
           C.FileCommentLength);
  PutCentralHeader(reinterpret_cast<uint8_t*>(d.data() + at), C, C.RelativeOffsetOfLocalHeader);
}

void WriteCentralHeader(TStream& Stream, const TCentralDirectoryFile& Header) {
  TByteWriter w;
  AppendCentralHeader(w, Header);
  Stream.WriteString(w.Data());
}

void AppendEndRecord(TByteWriter& w, const TZipEndRecord& E) {
  w.U32(E.EndOfCentralDirSignature);
  w.U16(E.NumberOfThisDisk);
  w.U16(E.NumberOfTheDiskWithTheStart);
  w.U16(E.TotalEntriesOnThisDisk);
  w.U16(E.TotalEntries);
  w.U32(E.SizeOfTheCentralDirectory);
  w.U32(E.OffsetOfStartOfCentralDirectory);
  w.U16(E.ZipfileCommentLength);
}

void WriteEndRecord(TStream& Stream, const TZipEndRecord& Record) {
  TByteWriter w;
  AppendEndRecord(w, Record);
  Stream.WriteString(w.Data());
}

// --- positioned I/O ------------------------------------------------------------

void WriteStreamAt(TStream& Stream, uint64_t Offset, const void* Buffer, size_t Count) {
  if (auto* f = dynamic_cast<TFileStream*>(&Stream)) {
    const auto* p = static_cast<const char*>(Buffer);
    while (Count > 0) {
      ssize_t n = ::pwrite(f->Handle(), p, Count, off_t(Offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EZipError(zeIO, std::strerror(n < 0 ? errno : ENOSPC));
      p += n;
      Offset += uint64_t(n);
      Count -= size_t(n);
    }
    return;
  }
  if (Stream.Seek(int64_t(Offset), soBeginning) != int64_t(Offset))
    throw EZipError(zeIO, "Stream seek error");
  if (Stream.Write(Buffer, int64_t(Count)) != int64_t(Count))
    throw EZipError(zeIO, "Stream write error");
}

void SetStreamSize(TStream& Stream, uint64_t Size) {
  if (auto* f = dynamic_cast<TFileStream*>(&Stream)) {
    if (::ftruncate(f->Handle(), off_t(Size)) != 0) throw EZipError(zeIO, std::strerror(errno));
    return;
  }
  try {
    Stream.SetSize(int64_t(Size));
  } catch (const EZipError&) {
    throw;
  } catch (const std::exception& e) {
    throw EZipError(zeIO, e.what());
  }
  if (uint64_t(Stream.Size()) != Size) throw EZipError(zeIO, "Cannot resize the archive stream");
}

uint64_t CopyFileRange(TStream& Source, uint64_t From, TStream& Target, uint64_t To,
                       uint64_t Count) {
  auto* in = dynamic_cast<TFileStream*>(&Source);
  auto* out = dynamic_cast<TFileStream*>(&Target);
  if (!in || !out || Count == 0) return 0;
  loff_t from = loff_t(From), to = loff_t(To);
  uint64_t done = 0;
  while (done < Count) {
    ssize_t n = ::copy_file_range(in->Handle(), &from, out->Handle(), &to, size_t(Count - done), 0);
    if (n < 0 && errno == EINTR) continue;
    // Not for these files (other file systems, no support): the caller copies.
    if (n < 0 && done == 0 &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
         errno == EBADF))
      return 0;
    if (n < 0) throw EZipError(zeIO, std::strerror(errno));
    if (n == 0) break;  // the source ends: the caller's read reports it
    done += uint64_t(n);
  }
  return done;
}

void CopyStreamRange(TStream& Source, uint64_t From, TStream& Target, uint64_t To, uint64_t Count) {
  CopyStreamRange(Source, From, Target, To, Count, [](uint64_t) {});
}
