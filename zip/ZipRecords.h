// The three records of a ZIP archive and the byte-level helpers around them: CRC-32,
// DOS date-times, the local-header reader and the record sizes the editing
// operations move archives by. Everything here is little-endian, single disk.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"

constexpr uint32_t LocalFileHeaderSig = 0x04034B50;
constexpr uint32_t CentralFileHeaderSig = 0x02014B50;
constexpr uint32_t EndOfCentralDirSig = 0x06054B50;
constexpr uint32_t DataDescriptorSig = 0x08074B50;

constexpr int LocalFileHeaderSize = 30;
constexpr int CentralFileHeaderSize = 46;
constexpr int EndOfCentralDirSize = 22;

// Limits that follow from the field widths.
constexpr uint32_t MaxZipEntries = 0xFFFF;
constexpr uint32_t MaxZipFieldLength = 0xFFFF;
constexpr uint64_t MaxZipOffset = 0xFFFFFFFFull;

struct TLocalFile {
  uint32_t LocalFileHeaderSignature = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t LastModFileTimeDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FilenameLength = 0;
  uint16_t ExtraFieldLength = 0;
  std::string FileName;
  std::string ExtraField;
  std::string CompressedData;  // filled only when the data was asked for
  // Bytes of the data descriptor that follows the data (bit 3 entries): 0, 12, 16
  // or 24. Known once the descriptor was found.
  uint32_t DescriptorSize = 0;
};

struct TCentralDirectoryFile {
  uint32_t CentralFileHeaderSignature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t LastModFileTimeDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FilenameLength = 0;
  uint16_t ExtraFieldLength = 0;
  uint16_t FileCommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalFileAttributes = 0;
  uint32_t ExternalFileAttributes = 0;
  uint32_t RelativeOffsetOfLocalHeader = 0;
  std::string FileName;
  std::string ExtraField;
  std::string FileComment;
};

struct TZipEndRecord {
  uint32_t EndOfCentralDirSignature = 0;
  uint16_t NumberOfThisDisk = 0;
  uint16_t NumberOfTheDiskWithTheStart = 0;
  uint16_t TotalEntriesOnThisDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t SizeOfTheCentralDirectory = 0;
  uint32_t OffsetOfStartOfCentralDirectory = 0;
  uint16_t ZipfileCommentLength = 0;
};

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
TLocalFile ReadLocalHeader(TStream& Stream, uint32_t Offset, bool HeaderOnly,
                           const TCentralDirectoryFile* Central = nullptr);

// The local header that goes with a central record: the same values, name and
// extra field.
TLocalFile LocalHeaderFor(const TCentralDirectoryFile& Central);

// Writing the fixed parts and their strings.
void WriteLocalHeader(TStream& Stream, const TLocalFile& Header, bool WithData);
void WriteCentralHeader(TStream& Stream, const TCentralDirectoryFile& Header);
void WriteEndRecord(TStream& Stream, const TZipEndRecord& Record);
// Reads 22 bytes at the current position; false on a short read.
bool ReadEndRecord(TStream& Stream, TZipEndRecord& Record);
