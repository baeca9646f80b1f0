// The three records of a ZIP archive and the byte-level helpers around them: CRC-32,
// DOS date-times, the local-header reader and the record sizes the editing
// operations move archives by. Everything here is little-endian, single disk.
// Sizes, offsets and counts are held as their true 64-bit values; a value that
// does not fit its classic field is written as the escape, with the value itself
// in a Zip64 extra block of its header or in the Zip64 end record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"

constexpr uint32_t LocalFileHeaderSig = 0x04034B50;
constexpr uint32_t CentralFileHeaderSig = 0x02014B50;
constexpr uint32_t EndOfCentralDirSig = 0x06054B50;
constexpr uint32_t DataDescriptorSig = 0x08074B50;

constexpr int LocalFileHeaderSize = 30;
constexpr int CentralFileHeaderSize = 46;
constexpr int EndOfCentralDirSize = 22;
constexpr int DataDescriptorSize = 16;  // signature, CRC-32, both sizes

// Compression methods.
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t MethodDeflate64 = 9;
constexpr uint16_t MethodBzip2 = 12;

// General-purpose flag bits.
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagLevelMask = 0x0006;   // deflate level hint (methods 8 and 9)
constexpr uint16_t FlagDescriptor = 0x0008;  // CRC and sizes follow the data
constexpr uint16_t FlagUtf8 = 0x0800;        // the name and comment are UTF-8

// "Version made by" and "version needed": the high byte names the host, the low
// byte the format version.
constexpr uint16_t ZipVersion20 = 20;
constexpr uint16_t HostUnix = 3;
constexpr uint16_t VersionMadeByUnix = HostUnix << 8 | ZipVersion20;

// External attributes: the DOS attribute word in the low 16 bits (faDirectory and
// friends), a Unix mode in the high 16 bits when the host is Unix.
constexpr uint32_t DosAttributeMask = 0xFFFF;
constexpr int UnixModeShift = 16;
constexpr uint32_t UnixTypeMask = 0170000;
constexpr uint32_t UnixRegular = 0100000;
constexpr uint32_t UnixDirectory = 0040000;
constexpr uint32_t UnixSymlink = 0120000;
constexpr uint32_t UnixPermissionMask = 0777;

// Values that tell the reader to look in the Zip64 records instead.
constexpr uint16_t Zip64Escape16 = 0xFFFF;
constexpr uint32_t Zip64Escape32 = 0xFFFFFFFF;
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint32_t Zip64EndSig = 0x06064B50;
constexpr uint32_t Zip64LocatorSig = 0x07064B50;
constexpr int Zip64EndRecordSize = 56;
constexpr int Zip64LocatorSize = 20;
constexpr int Zip64LocalBlockSize = 20;  // id, length and both sizes
constexpr int Zip64DescriptorSize = 24;  // signature, CRC-32, both sizes of 8 bytes
constexpr uint16_t ZipVersion45 = 45;    // needed to read Zip64 values

// Whether a value needs Zip64: its classic field holds less (the largest value of
// the field is the escape itself).
inline bool NeedsZip64(uint64_t Value) {
  return Value >= Zip64Escape32;
}
// Counts and disk numbers up to 65,535 stay classic: readers take the largest
// value as it is when no Zip64 end record follows, and archives of 65,535
// entries keep the form they always had.
inline bool NeedsZip64Count(uint64_t Value) {
  return Value > Zip64Escape16;
}

// Limits that follow from the field widths.
constexpr uint32_t MaxZipFieldLength = 0xFFFF;

// A byte string that keeps up to 36 bytes in itself: the extra field of a
// central record. An archive holds thousands of them and nearly all are that
// short, so reading a directory allocates nothing for them.
class TFieldBytes {
 public:
  TFieldBytes() = default;
  TFieldBytes(std::string_view S) { Assign(S.data(), S.size()); }
  TFieldBytes(const std::string& S) : TFieldBytes(std::string_view(S)) {}
  TFieldBytes(const char* S) : TFieldBytes(std::string_view(S)) {}
  TFieldBytes(const TFieldBytes& Other) { Assign(Other.data(), Other.size()); }
  TFieldBytes& operator=(const TFieldBytes& Other) {
    if (this != &Other) Assign(Other.data(), Other.size());
    return *this;
  }
  TFieldBytes& operator=(std::string_view S) {
    Assign(S.data(), S.size());
    return *this;
  }
  TFieldBytes& operator=(const std::string& S) { return *this = std::string_view(S); }
  ~TFieldBytes() { delete[] FHeap; }

  void Assign(const char* Data, size_t Size) {
    char* heap = Size > sizeof FInline ? new char[Size] : nullptr;
    std::memmove(heap ? heap : FInline, Data, Size);
    delete[] FHeap;
    FHeap = heap;
    FSize = uint32_t(Size);
  }
  const char* data() const { return FHeap ? FHeap : FInline; }
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  operator std::string_view() const { return {data(), FSize}; }
  std::string str() const { return std::string(data(), FSize); }
  friend bool operator==(const TFieldBytes& A, std::string_view B) {
    return std::string_view(A) == B;
  }

 private:
  char* FHeap = nullptr;
  uint32_t FSize = 0;
  char FInline[36];
};

struct TLocalFile {
  uint32_t LocalFileHeaderSignature = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t LastModFileTimeDate = 0;
  uint32_t Crc32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint16_t FilenameLength = 0;
  uint16_t ExtraFieldLength = 0;
  std::string FileName;
  // As on disk for a header read from an archive (a Zip64 block included; the
  // sizes above then hold its values).
  std::string ExtraField;
  std::string CompressedData;  // filled only when the data was asked for
  // Bytes of the data descriptor that follows the data (bit 3 entries): 0, 12, 16,
  // 20 or 24. Known once the descriptor was found.
  uint32_t DescriptorSize = 0;
  // Written with a Zip64 block holding both sizes before ExtraField, whatever
  // their values (the room a header needs when its sizes are not known yet).
  bool Zip64 = false;
};

struct TCentralDirectoryFile {
  uint32_t CentralFileHeaderSignature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t LastModFileTimeDate = 0;
  uint32_t Crc32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint16_t FilenameLength = 0;
  uint16_t ExtraFieldLength = 0;
  uint16_t FileCommentLength = 0;
  uint32_t DiskNumberStart = 0;
  uint16_t InternalFileAttributes = 0;
  uint32_t ExternalFileAttributes = 0;
  uint64_t RelativeOffsetOfLocalHeader = 0;
  std::string FileName;
  // The extra blocks but a Zip64 one: the writer adds that for the values that
  // need it.
  TFieldBytes ExtraField;
  std::string FileComment;
};

struct TZipEndRecord {
  uint32_t EndOfCentralDirSignature = 0;
  uint32_t NumberOfThisDisk = 0;
  uint32_t NumberOfTheDiskWithTheStart = 0;
  uint64_t TotalEntriesOnThisDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t SizeOfTheCentralDirectory = 0;
  uint64_t OffsetOfStartOfCentralDirectory = 0;
  uint16_t ZipfileCommentLength = 0;
};

// Whether the end of the archive needs the Zip64 end record and its locator.
bool EndNeedsZip64(const TZipEndRecord& E);

// Bytes of a central record written with Offset as its local header's offset:
// 46, name, extra, comment and the Zip64 block the values need.
uint64_t CentralRecordLength(const TCentralDirectoryFile& C, uint64_t Offset);
// Bytes of a local header as written: 30, name, extra and a Zip64 block when
// Zip64 is set or the sizes need it.
uint64_t LocalHeaderLength(const TLocalFile& H);

// CRC-32 of the ZIP format; Crc is the running value of an earlier call.
uint32_t StringCrc32(const std::string& Data);
uint32_t UpdateCrc32(uint32_t Crc, const void* Data, size_t Size);

// DOS date-time (date in the high word). Dates outside what the format holds are
// written as the nearest representable one; an invalid stored value reads as
// 1980-01-01 00:00:00.
uint32_t DateTimeToDosDate(TDateTime DateTime);
TDateTime DosDateToDateTime(uint32_t DosDate);

// Reads the local header at Offset (and, unless HeaderOnly, its compressed data).
// A missing or short header answers a cleared record (signature 0). For entries
// with a data descriptor, Central supplies the CRC and sizes and the descriptor is
// located after the data to learn its length.
TLocalFile ReadLocalHeader(TStream& Stream, uint64_t Offset, bool HeaderOnly,
                           const TCentralDirectoryFile* Central = nullptr);

// The local header that goes with a central record: the same values, name and
// extra field.
TLocalFile LocalHeaderFor(const TCentralDirectoryFile& Central);

// Writing the fixed parts and their strings, with Zip64 blocks where the values
// need them. WriteEndRecord writes the classic end record alone (the values that
// do not fit escaped).
void WriteLocalHeader(TStream& Stream, const TLocalFile& Header, bool WithData);
void WriteCentralHeader(TStream& Stream, const TCentralDirectoryFile& Header);
void WriteEndRecord(TStream& Stream, const TZipEndRecord& Record);
// Reads the 22 bytes of a classic end record at the current position; false on a
// short read.
bool ReadEndRecord(TStream& Stream, TZipEndRecord& Record);
