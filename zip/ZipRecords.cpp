// Byte form of the three ZIP records, CRC-32 and DOS dates.
#include "zip/ZipRecords.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zip/detail/ZipInternal.h"

// Crc is the running value: 0 starts a new sum, and the result of one call may be passed to the
// next to go on over data that comes in parts. With Size 0 the loop is skipped and Crc comes back
// unchanged.
uint32_t UpdateCrc32(uint32_t Crc, const void* Data, size_t Size) {
  const auto* p = static_cast<const Bytef*>(Data);
  // zlib's crc32 is the reflected 0xEDB88320 CRC of the format; feed it in pieces
  // that fit its 32-bit length argument.
  uLong c = Crc;
  while (Size > 0) {
    // At most 1 GiB a round: a buffer of 2.5 GiB is summed in rounds of 1, 1 and 0.5 GiB, each
    // starting from the CRC of the one before.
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

// A value that cannot be decoded becomes 1 January 1980, the first day a DOS date can express, so
// callers get a usable date and no error.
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

// Only the presence of the block counts here; DescriptorLength takes it as the sign of 8-byte
// sizes.
bool HasZip64Extra(std::string_view Extra) {
  std::string_view block;
  return FindZip64Block(Extra, block);
}

}  // namespace

// Cuts out the first Zip64 block and joins what lies before and after it. With 9 bytes of other
// blocks, a Zip64 block of 20 and 5 more bytes, start is 9 and the position after the block 29, so
// 14 bytes remain. A field without the block, or one where an earlier block claims more bytes than
// there are, comes back whole.
std::string ExtraWithoutZip64(std::string_view Extra) {
  TByteReader r(Extra);
  while (r.Remaining() >= 4) {
    size_t start = r.Pos();
    // Declarators are evaluated from left to right, so the id is read before the length; as two
    // arguments of one call their order would not be fixed.
    uint16_t id = r.U16(), len = r.U16();
    if (!r.Skip(len)) break;
    if (id == Zip64ExtraId)
      return std::string(Extra.substr(0, start)).append(Extra.substr(r.Pos()));
  }
  return std::string(Extra);
}

// On success Block is a view into Extra, without the 4 bytes of id and length, and is valid only
// as long as the bytes behind Extra. On failure it is left as it was.
bool FindZip64Block(std::string_view Extra, std::string_view& Block) {
  TByteReader r(Extra);
  // Fewer than 4 bytes cannot hold an id and a length, so a short rest at the end is ignored.
  while (r.Remaining() >= 4) {
    uint16_t id = r.U16(), len = r.U16();
    // A block that claims more than is left ends the search, even when it is the Zip64 block
    // itself.
    if (r.Remaining() < len) return false;
    if (id == Zip64ExtraId) {
      Block = Extra.substr(r.Pos(), len);
      return true;
    }
    r.Skip(len);
  }
  return false;
}

// Replaces only sizes that hold the escape value; the others stay as the header gave them. True
// also when nothing was escaped. False means that an escaped size has no block, or one too short
// for it.
bool ApplyLocalZip64(TLocalFile& H) {
  const bool u = H.UncompressedSize == Zip64Escape32, c = H.CompressedSize == Zip64Escape32;
  if (!u && !c) return true;
  std::string_view block;
  if (!FindZip64Block(H.ExtraField, block)) return false;
  TByteReader r(block);
  // The format puts both sizes into a local header's block; some writers put
  // only the escaped ones, in their order.
  if (block.size() >= 16) {
    // The uncompressed size comes first, the reverse of the header's fixed fields. Both are read
    // before either is used: if only the compressed size is escaped, its value is still the second
    // eight bytes.
    uint64_t us = r.U64(), cs = r.U64();
    if (u) H.UncompressedSize = us;
    if (c) H.CompressedSize = cs;
    return true;
  }
  // Below 16 bytes the block can hold one size at most, so an 8-byte block serves whichever size
  // is escaped. If both are, the second read runs past the end and Ok() reports it.
  if (u) H.UncompressedSize = r.U64();
  if (c) H.CompressedSize = r.U64();
  return r.Ok();
}

namespace {

// Length of the data descriptor at Pos: with or without its signature, with 8-byte
// sizes when the header carries a Zip64 extra field.
uint32_t DescriptorLength(TStream& Stream, uint64_t Pos, uint32_t Crc, bool Zip64) {
  uint8_t b[8];
  if (ReadAt(Stream, Pos, b, sizeof b)) {
    uint32_t first = LoadU32(b), second = LoadU32(b + 4);
    // The signature is optional and a CRC can happen to equal it, so the CRC behind it is tested
    // first. The lengths add up from the parts: 24 is signature, CRC and two 8-byte sizes, 20 the
    // same without signature, 12 a CRC and two 4-byte sizes.
    if (first == DataDescriptorSig && second == Crc) return Zip64 ? 24 : DataDescriptorSize;
    if (first == Crc) return Zip64 ? 20 : 12;
    // A signature followed by another CRC still counts as a descriptor with signature; only the
    // length is decided here, the CRC is not judged.
    if (first == DataDescriptorSig) return Zip64 ? 24 : DataDescriptorSize;
  }
  return DataDescriptorSize;
}

}  // namespace

// Asks the stream for its size on every call. Code that reads many headers of one stream can take
// the size once and call ReadLocalHeaderIn.
TLocalFile ReadLocalHeader(TStream& Stream, uint64_t Offset, bool HeaderOnly,
                           const TCentralDirectoryFile* Central) {
  return ReadLocalHeaderIn(Stream, Stream.Size(), Offset, HeaderOnly, Central);
}

// All or nothing: true means that Count bytes are in Buffer. After false, Buffer may hold the
// first part of them.
bool ReadStreamAt(TStream& Stream, uint64_t Offset, void* Buffer, size_t Count) {
  if (Count == 0) return true;
  // File streams read in one call without moving their position.
  if (auto* f = dynamic_cast<TFileStream*>(&Stream)) {
    auto* p = static_cast<char*>(Buffer);
    while (Count > 0) {
      // pread may deliver less than asked. If 60 of 100 bytes come, the next round asks for 40 at
      // Offset + 60.
      ssize_t n = ::pread(f->Handle(), p, Count, off_t(Offset));
      if (n <= 0) return false;
      p += n;
      Offset += uint64_t(n);
      Count -= size_t(n);
    }
    return true;
  }
  // Other streams have just the one position, which is moved here and left behind the bytes read.
  if (Stream.Seek(static_cast<int64_t>(Offset), soBeginning) != static_cast<int64_t>(Offset))
    return false;
  return Stream.Read(Buffer, static_cast<int64_t>(Count)) == static_cast<int64_t>(Count);
}

TLocalFile ReadLocalHeaderIn(TStream& Stream, int64_t size, uint64_t Offset, bool HeaderOnly,
                             const TCentralDirectoryFile* Central) {
  // The empty h is the answer to every failure up to the name and extra field. Parsing fills r
  // instead, so a caller is not handed a half-read header.
  TLocalFile h;
  if (static_cast<int64_t>(Offset) + LocalFileHeaderSize > size) return h;
  // One read for the fixed part and, in most archives, the name and extra field.
  uint8_t buf[LocalFileHeaderSize + 512];
  // The check above leaves at least the fixed part to read, which ParseLocalFixed relies on. Near
  // the end of the stream want shrinks: with 100 bytes left after Offset it is 100.
  size_t want =
      static_cast<size_t>(std::min<int64_t>(sizeof buf, size - static_cast<int64_t>(Offset)));
  if (!ReadAt(Stream, Offset, buf, want)) return h;
  TLocalFile r;
  if (!ParseLocalFixed(buf, r)) return h;
  // Each length has 16 bits, so the sum can reach 131,070 and needs the wider type.
  size_t var = size_t(r.FilenameLength) + r.ExtraFieldLength;
  uint64_t dataStart = uint64_t(Offset) + LocalFileHeaderSize + var;
  // Name and extra field must end within the stream before memory is taken for them.
  if (dataStart > uint64_t(size)) return h;
  // A name of 20 bytes and an extra field of 28 end at 30 + 48 = 78, well inside the 542 bytes of
  // buf. A name of 600 bytes does not fit and is read on its own.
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
  // Has to come before the descriptor and the data, since both are located or measured by
  // CompressedSize.
  ApplyLocalZip64(r);
  if (r.GeneralPurposeBitFlag & FlagDescriptor) {
    // The header's CRC and sizes are zero or escapes: the central record has them.
    if (Central) {
      r.Crc32 = Central->Crc32;
      r.CompressedSize = Central->CompressedSize;
      r.UncompressedSize = Central->UncompressedSize;
    }
    // The descriptor follows the packed data: with data at 78 and 1,000 packed bytes it is looked
    // for at 1,078. The central values must be in place by now, because the size gives the
    // position and the CRC is what DescriptorLength compares.
    r.DescriptorSize = DescriptorLength(Stream, dataStart + r.CompressedSize, r.Crc32,
                                        HasZip64Extra(r.ExtraField));
  }
  if (!HeaderOnly && r.CompressedSize > 0) {
    // Never more than the stream holds: a hostile size must not allocate.
    uint64_t avail = dataStart < uint64_t(size) ? uint64_t(size) - dataStart : 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(r.CompressedSize, avail));
    r.CompressedData.resize(n);
    // The header is returned even if its data is not complete: of 1,000 declared bytes with 400
    // left in the stream the 400 are kept, and a failed read leaves none. CompressedData.size()
    // can thus be less than CompressedSize.
    if (n && !ReadAt(Stream, dataStart, r.CompressedData.data(), n)) r.CompressedData.clear();
  }
  return r;
}

// b must point to LocalFileHeaderSize bytes; the length is not checked here. The reads follow the
// order of the fields in the file and must not be rearranged. Sizes may still be escapes
// afterwards, which the callers resolve with ApplyLocalZip64 once they have the extra field.
bool ParseLocalFixed(const uint8_t* b, TLocalFile& R) {
  TByteReader r(b, LocalFileHeaderSize);
  if (r.U32() != LocalFileHeaderSig) return false;
  R.LocalFileHeaderSignature = LocalFileHeaderSig;
  R.VersionNeededToExtract = r.U16();
  R.GeneralPurposeBitFlag = r.U16();
  R.CompressionMethod = r.U16();
  // Two 16-bit fields read as one little-endian value: the time is the low half, the date the high
  // half.
  R.LastModFileTimeDate = r.U32();
  R.Crc32 = r.U32();
  R.CompressedSize = r.U32();
  R.UncompressedSize = r.U32();
  R.FilenameLength = r.U16();
  R.ExtraFieldLength = r.U16();
  return r.Ok();
}

// The counterpart of ReadLocalHeaderIn for bytes already in memory. False when Avail ends before
// the extra field does; R may be partly filled then. Data descriptors are not looked at, so CRC
// and sizes are those of the header.
bool ParseLocalHeader(const uint8_t* B, size_t Avail, TLocalFile& R) {
  if (Avail < size_t(LocalFileHeaderSize) || !ParseLocalFixed(B, R)) return false;
  TByteReader r(B + LocalFileHeaderSize, Avail - LocalFileHeaderSize);
  if (!r.Bytes(R.FilenameLength, R.FileName) || !r.Bytes(R.ExtraFieldLength, R.ExtraField))
    return false;
  ApplyLocalZip64(R);
  return true;
}

// Reads at the stream's current position, so the caller seeks first. After a short read Record is
// unchanged.
bool ReadEndRecord(TStream& Stream, TZipEndRecord& Record) {
  uint8_t b[EndOfCentralDirSize];
  if (Stream.Read(b, sizeof b) != sizeof b) return false;
  Record = ParseEndRecord(b);
  return true;
}

// The signature is stored but not compared, and b must hold EndOfCentralDirSize bytes. Values may
// still be escapes, which ParseZip64EndRecord replaces.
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

// E is the classic end record already parsed, and only its escaped fields are replaced. An archive
// of 70,000 entries has 0xFFFF there and gets 70,000 from here; a count of 12 stays 12 whatever
// this record says.
bool ParseZip64EndRecord(const uint8_t* b, TZipEndRecord& E) {
  TByteReader r(b, Zip64EndRecordSize);
  if (r.U32() != Zip64EndSig) return false;
  r.Skip(8 + 2 + 2);  // size of the record, versions made by and needed
  const uint32_t disk = r.U32(), start = r.U32();
  const uint64_t onDisk = r.U64(), total = r.U64(), size = r.U64(), offset = r.U64();
  if (E.NumberOfThisDisk == Zip64Escape16) E.NumberOfThisDisk = disk;
  if (E.NumberOfTheDiskWithTheStart == Zip64Escape16) E.NumberOfTheDiskWithTheStart = start;
  if (E.TotalEntriesOnThisDisk == Zip64Escape16) E.TotalEntriesOnThisDisk = onDisk;
  if (E.TotalEntries == Zip64Escape16) E.TotalEntries = total;
  if (E.SizeOfTheCentralDirectory == Zip64Escape32) E.SizeOfTheCentralDirectory = size;
  if (E.OffsetOfStartOfCentralDirectory == Zip64Escape32)
    E.OffsetOfStartOfCentralDirectory = offset;
  return r.Ok();
}

bool ParseZip64Locator(const uint8_t* b, uint64_t& Zip64End) {
  TByteReader r(b, Zip64LocatorSize);
  if (r.U32() != Zip64LocatorSig) return false;
  // Read only to move on to the offset behind it.
  r.U32();  // the disk holding the record
  Zip64End = r.U64();
  return r.Ok();
}

// Returns the length of the record as stored, so that the caller can step to the next one, or 0
// when it cannot be read; C may be partly filled then. The signature is stored in C, not compared.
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
  if (C.ExtraFieldLength >= 4) {
    // The values escaped to Zip64 come from its block, in the order the format
    // fixes; the block itself is left out (the writer makes a new one).
    std::string_view block;
    // The block has no marks telling which values it holds; only the escaped fields do. If the
    // offset alone is escaped, the block's first eight bytes are the offset. The flags are taken
    // before any field is replaced.
    const bool u = C.UncompressedSize == Zip64Escape32, c = C.CompressedSize == Zip64Escape32,
               o = C.RelativeOffsetOfLocalHeader == Zip64Escape32,
               d = C.DiskNumberStart == Zip64Escape16;
    if (FindZip64Block(C.ExtraField, block)) {
      TByteReader z(block);
      if (u) C.UncompressedSize = z.U64();
      if (c) C.CompressedSize = z.U64();
      if (o) C.RelativeOffsetOfLocalHeader = z.U64();
      if (!z.Ok()) return 0;
      if (d && z.Remaining() >= 4) C.DiskNumberStart = z.U32();  // else the disk as it is
      C.ExtraField = ExtraWithoutZip64(C.ExtraField);
      // The length now describes the shortened field, while the result still counts the stored
      // bytes. A record of 46 fixed bytes, a name of 10 and a Zip64 block of 12 returns 68 and
      // leaves ExtraFieldLength at 0.
      C.ExtraFieldLength = uint16_t(C.ExtraField.size());
      return r.Pos();
    }
  }
  // Escaped values without their block cannot be read.
  if (C.UncompressedSize == Zip64Escape32 || C.CompressedSize == Zip64Escape32 ||
      C.RelativeOffsetOfLocalHeader == Zip64Escape32)
    return 0;
  return r.Pos();
}

// --- writing -------------------------------------------------------------------

TLocalFile LocalHeaderFor(const TCentralDirectoryFile& C) {
  // Data, descriptor size and the Zip64 mark keep their defaults. No Zip64 block is needed in
  // ExtraField, since AppendLocalHeader makes one when the sizes call for it.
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

namespace {

// What of a central record needs Zip64, with Offset as its local header's.
struct TZip64Need {
  // True where the value does not fit its classic field and moves to the block.
  bool Uncompressed, Compressed, Offset, Disk;
  // Length of the whole block, or 0 for none: 4 bytes of id and length, 8 for each size or offset,
  // 4 for the disk. An escaped uncompressed size and offset make 4 + 16 = 20, with the disk 24.
  size_t Block() const {
    size_t n = size_t(Uncompressed + Compressed + Offset) * 8 + (Disk ? 4 : 0);
    return n ? 4 + n : 0;
  }
};

TZip64Need Zip64Need(const TCentralDirectoryFile& C, uint64_t Offset) {
  return {NeedsZip64(C.UncompressedSize), NeedsZip64(C.CompressedSize), NeedsZip64(Offset),
          NeedsZip64Count(C.DiskNumberStart)};
}

// H.Zip64 forces the long form even when both sizes fit. LocalHeaderLength and AppendLocalHeader
// both ask here, which keeps the computed length equal to the bytes written.
bool LocalNeedsZip64(const TLocalFile& H) {
  return H.Zip64 || NeedsZip64(H.UncompressedSize) || NeedsZip64(H.CompressedSize);
}

uint32_t Classic32(uint64_t V) {
  return NeedsZip64(V) ? Zip64Escape32 : uint32_t(V);
}

uint16_t Classic16(uint64_t V) {
  return NeedsZip64Count(V) ? Zip64Escape16 : uint16_t(V);
}

}  // namespace

// Must agree with what PutCentralHeader writes for the same C and Offset, because
// AppendCentralHeader sizes its memory by it. A 10-byte name and an offset too large for 32 bits
// give 46 + 10 + 12 = 68.
uint64_t CentralRecordLength(const TCentralDirectoryFile& C, uint64_t Offset) {
  return uint64_t(CentralFileHeaderSize) + C.FilenameLength + C.ExtraFieldLength +
         C.FileCommentLength + Zip64Need(C, Offset).Block();
}

uint64_t LocalHeaderLength(const TLocalFile& H) {
  return uint64_t(LocalFileHeaderSize) + H.FilenameLength + H.ExtraFieldLength +
         (LocalNeedsZip64(H) ? Zip64LocalBlockSize : 0);
}

// One value too large for its field is enough. E must hold the true values, not escapes.
bool EndNeedsZip64(const TZipEndRecord& E) {
  return NeedsZip64Count(E.NumberOfThisDisk) || NeedsZip64Count(E.NumberOfTheDiskWithTheStart) ||
         NeedsZip64Count(E.TotalEntriesOnThisDisk) || NeedsZip64Count(E.TotalEntries) ||
         NeedsZip64(E.SizeOfTheCentralDirectory) || NeedsZip64(E.OffsetOfStartOfCentralDirectory);
}

// The Zip64 form escapes both sizes even if only one is too large, unlike the central record,
// which escapes each value by itself. The version needed is raised to 4.5 then, but a higher one
// is kept.
void AppendLocalHeader(TByteWriter& w, const TLocalFile& H) {
  const bool z64 = LocalNeedsZip64(H);
  w.U32(H.LocalFileHeaderSignature);
  w.U16(z64 ? std::max(H.VersionNeededToExtract, ZipVersion45) : H.VersionNeededToExtract);
  w.U16(H.GeneralPurposeBitFlag);
  w.U16(H.CompressionMethod);
  w.U32(H.LastModFileTimeDate);
  w.U32(H.Crc32);
  w.U32(z64 ? Zip64Escape32 : uint32_t(H.CompressedSize));
  w.U32(z64 ? Zip64Escape32 : uint32_t(H.UncompressedSize));
  w.U16(H.FilenameLength);
  w.U16(uint16_t(H.ExtraFieldLength + (z64 ? Zip64LocalBlockSize : 0)));
  w.Bytes(H.FileName, H.FilenameLength);
  if (z64) {
    // Both sizes, as the format wants of a local header.
    w.U16(Zip64ExtraId);
    w.U16(16);
    w.U64(H.UncompressedSize);
    w.U64(H.CompressedSize);
  }
  w.Bytes(H.ExtraField, H.ExtraFieldLength);
}

// Header and data are put together in memory and written at the stream's position in one call, so
// WithData costs a second copy of the packed data.
void WriteLocalHeader(TStream& Stream, const TLocalFile& H, bool WithData) {
  TByteWriter w;
  AppendLocalHeader(w, H);
  if (WithData) w.Bytes(H.CompressedData, H.CompressedData.size());
  Stream.WriteString(w.Data());
}

// Writes without a bounds check: b must have room for CentralRecordLength(C, Offset) bytes. The
// result points behind the record, so the next one can follow directly. Offset is written in place
// of the offset in C, which allows a record to be made for a moved entry without changing it.
uint8_t* PutCentralHeader(uint8_t* b, const TCentralDirectoryFile& C, uint64_t Offset) {
  const TZip64Need need = Zip64Need(C, Offset);
  const size_t block = need.Block();
  StoreU32(b, C.CentralFileHeaderSignature);
  StoreU16(b + 4, C.VersionMadeBy);
  StoreU16(b + 6,
           block ? std::max(C.VersionNeededToExtract, ZipVersion45) : C.VersionNeededToExtract);
  StoreU16(b + 8, C.GeneralPurposeBitFlag);
  StoreU16(b + 10, C.CompressionMethod);
  StoreU32(b + 12, C.LastModFileTimeDate);
  StoreU32(b + 16, C.Crc32);
  StoreU32(b + 20, Classic32(C.CompressedSize));
  StoreU32(b + 24, Classic32(C.UncompressedSize));
  StoreU16(b + 28, C.FilenameLength);
  StoreU16(b + 30, uint16_t(C.ExtraFieldLength + block));
  StoreU16(b + 32, C.FileCommentLength);
  StoreU16(b + 34, Classic16(C.DiskNumberStart));
  StoreU16(b + 36, C.InternalFileAttributes);
  StoreU32(b + 38, C.ExternalFileAttributes);
  StoreU32(b + 42, Classic32(Offset));
  b += CentralFileHeaderSize;
  // Exactly the lengths the record states, zero-padded where a string is short.
  auto put = [&b](std::string_view S, size_t N) {
    size_t n = std::min(N, S.size());
    std::memcpy(b, S.data(), n);
    if (N > n) std::memset(b + n, 0, N - n);
    b += N;
  };
  put(C.FileName, C.FilenameLength);
  if (block) {
    // Only the values that need it, in the order the format fixes.
    StoreU16(b, Zip64ExtraId);
    // The stated length leaves out the id and the length field: a block of 12 bytes says 8.
    StoreU16(b + 2, uint16_t(block - 4));
    b += 4;
    // The same order in which ParseCentralHeader takes the values back; swapping two lines would
    // exchange the values on reading.
    if (need.Uncompressed) StoreU64(b, C.UncompressedSize), b += 8;
    if (need.Compressed) StoreU64(b, C.CompressedSize), b += 8;
    if (need.Offset) StoreU64(b, Offset), b += 8;
    if (need.Disk) StoreU32(b, C.DiskNumberStart), b += 4;
  }
  put(C.ExtraField, C.ExtraFieldLength);
  put(C.FileComment, C.FileCommentLength);
  return b;
}

void AppendCentralHeader(TByteWriter& w, const TCentralDirectoryFile& C) {
  std::string& d = w.Data();
  const size_t at = d.size();
  // The pointer below is taken after the resize, since growing may move the string's memory.
  d.resize(at + size_t(CentralRecordLength(C, C.RelativeOffsetOfLocalHeader)));
  PutCentralHeader(reinterpret_cast<uint8_t*>(d.data() + at), C, C.RelativeOffsetOfLocalHeader);
}

void WriteCentralHeader(TStream& Stream, const TCentralDirectoryFile& Header) {
  TByteWriter w;
  AppendCentralHeader(w, Header);
  Stream.WriteString(w.Data());
}

// Writes the fixed part only: the caller appends the comment of ZipfileCommentLength bytes. Values
// too large become escapes, and the records of AppendZip64EndRecords then have to stand in front.
void AppendEndRecord(TByteWriter& w, const TZipEndRecord& E) {
  w.U32(E.EndOfCentralDirSignature);
  w.U16(Classic16(E.NumberOfThisDisk));
  w.U16(Classic16(E.NumberOfTheDiskWithTheStart));
  w.U16(Classic16(E.TotalEntriesOnThisDisk));
  w.U16(Classic16(E.TotalEntries));
  w.U32(Classic32(E.SizeOfTheCentralDirectory));
  w.U32(Classic32(E.OffsetOfStartOfCentralDirectory));
  w.U16(E.ZipfileCommentLength);
}

// Writes the Zip64 end record and then its locator. Pos is where the first of them will lie in the
// archive; the locator carries it so that a reader can find the record from the end. Values are
// written in full, without escapes.
void AppendZip64EndRecords(TByteWriter& w, const TZipEndRecord& E, uint64_t Pos) {
  w.U32(Zip64EndSig);
  // The format does not count the signature and this 8-byte field: 56 - 12 = 44.
  w.U64(Zip64EndRecordSize - 12);  // what follows this field
  w.U16(HostUnix << 8 | ZipVersion45);
  w.U16(ZipVersion45);
  w.U32(E.NumberOfThisDisk);
  w.U32(E.NumberOfTheDiskWithTheStart);
  w.U64(E.TotalEntriesOnThisDisk);
  w.U64(E.TotalEntries);
  w.U64(E.SizeOfTheCentralDirectory);
  w.U64(E.OffsetOfStartOfCentralDirectory);
  w.U32(Zip64LocatorSig);
  w.U32(E.NumberOfTheDiskWithTheStart);
  w.U64(Pos);
  w.U32(1);  // disks in all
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
      // An interrupted call wrote nothing, so the same range is tried again.
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 sets no errno and repeating it might never end; it is reported as a full
      // disk.
      if (n <= 0) throw EZipError(zeIO, std::strerror(n < 0 ? errno : ENOSPC));
      p += n;
      Offset += uint64_t(n);
      Count -= size_t(n);
    }
    return;
  }
  // Streams that are not files are written through their one position, which ends up behind the
  // data.
  if (Stream.Seek(int64_t(Offset), soBeginning) != int64_t(Offset))
    throw EZipError(zeIO, "Stream seek error");
  if (Stream.Write(Buffer, int64_t(Count)) != int64_t(Count))
    throw EZipError(zeIO, "Stream write error");
}

void SetStreamSize(TStream& Stream, uint64_t Size) {
  if (auto* f = dynamic_cast<TFileStream*>(&Stream)) {
    // ftruncate also grows a file, filling the new part with zeros, and does not move the
    // position.
    if (::ftruncate(f->Handle(), off_t(Size)) != 0) throw EZipError(zeIO, std::strerror(errno));
    return;
  }
  try {
    Stream.SetSize(int64_t(Size));
  } catch (const EZipError&) {
    // An error that already has a code keeps it; the handler below would turn it into zeIO.
    throw;
  } catch (const std::exception& e) {
    throw EZipError(zeIO, e.what());
  }
  // Catches a stream whose SetSize returns without error but leaves another size.
  if (uint64_t(Stream.Size()) != Size) throw EZipError(zeIO, "Cannot resize the archive stream");
}

// Copies between two files inside the kernel and returns how many bytes were done; the caller
// copies the rest. If 600 of 1,000 bytes come before the source ends, the result is 600. It is 0
// when either stream is not a file.
uint64_t CopyFileRange(TStream& Source, uint64_t From, TStream& Target, uint64_t To,
                       uint64_t Count) {
  auto* in = dynamic_cast<TFileStream*>(&Source);
  auto* out = dynamic_cast<TFileStream*>(&Target);
  if (!in || !out || Count == 0) return 0;
  // copy_file_range advances these two variables itself and leaves the positions of both files
  // alone.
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
    // Once a part has been copied, every error other than an interruption is raised, including
    // those that at the start only mean that the caller has to copy.
    if (n < 0) throw EZipError(zeIO, std::strerror(errno));
    if (n == 0) break;  // the source ends: the caller's read reports it
    done += uint64_t(n);
  }
  return done;
}

// The same copy for callers who need no progress: the callback does nothing.
void CopyStreamRange(TStream& Source, uint64_t From, TStream& Target, uint64_t To, uint64_t Count) {
  CopyStreamRange(Source, From, Target, To, Count, [](uint64_t) {});
}
