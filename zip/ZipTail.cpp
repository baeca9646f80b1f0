// Writing the tail of an archive.
#include "zip/ZipTail.h"

#include <memory>

#include "zip/ZipInternal.h"

namespace {

// Pieces of this size go to the stream: large enough for few writes, small
// enough to stay in the cache.
constexpr size_t TailPiece = 64 * 1024;

uint64_t OffsetOf(const TTailPlan& Plan, size_t I) {
  return Plan.Offsets ? (*Plan.Offsets)[I]
                      : Plan.Entries[I]->CentralHeader.RelativeOffsetOfLocalHeader;
}

}  // namespace

uint64_t RecordsSize(const TTailPlan& Plan) {
  if (Plan.Entries.size() > MaxZipEntries)
    throw EZipError(zeLimit, "An archive holds at most 65,535 entries");
  uint64_t size = 0;
  for (size_t i = 0; i < Plan.Entries.size(); ++i) {
    if (OffsetOf(Plan, i) > MaxZipOffset) throw EZipError(zeLimit, "Archives are limited to 4 GiB");
    size += Plan.Entries[i]->CentralRecordSize();
  }
  return size;
}

uint64_t EndRecordsSize(const std::string& Comment) {
  return EndOfCentralDirSize + Comment.size();
}

std::string EndRecords(const TZipEndRecord& Base, uint64_t Count, uint64_t DirSize,
                       uint64_t DirStart, const std::string& Comment, TZipEndRecord& End) {
  if (DirStart + DirSize + EndRecordsSize(Comment) > MaxZipOffset)
    throw EZipError(zeLimit, "Archives are limited to 4 GiB");
  End = Base;
  End.EndOfCentralDirSignature = EndOfCentralDirSig;
  End.TotalEntriesOnThisDisk = End.TotalEntries = uint16_t(Count);
  End.OffsetOfStartOfCentralDirectory = uint32_t(DirStart);
  End.SizeOfTheCentralDirectory = uint32_t(DirSize);
  End.ZipfileCommentLength = uint16_t(Comment.size());
  TByteWriter w;
  AppendEndRecord(w, End);
  w.Data() += Comment;
  return std::move(w.Data());
}

uint64_t TailSize(const TTailPlan& Plan) {
  const uint64_t size = RecordsSize(Plan) + EndRecordsSize(Plan.Comment);
  if (Plan.DirStart + size > MaxZipOffset)
    throw EZipError(zeLimit, "Archives are limited to 4 GiB");
  return size;
}

uint64_t WriteRecordsAt(TStream& Stream, uint64_t Pos, const TTailPlan& Plan) {
  // A record is at most 46 bytes and three strings of 65,535: the piece grows
  // for one that does not fit.
  size_t room = TailPiece;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[room]);
  size_t used = 0;
  uint64_t at = Pos;
  auto flush = [&] {
    WriteStreamAt(Stream, at, buf.get(), used);
    at += used;
    used = 0;
  };
  for (size_t i = 0; i < Plan.Entries.size(); ++i) {
    const TMoxZipEntriesEntry& e = *Plan.Entries[i];
    const size_t n = size_t(e.CentralRecordSize());
    if (used + n > room) {
      flush();
      if (n > room) {
        room = n;
        buf.reset(new uint8_t[room]);
      }
    }
    PutCentralHeader(buf.get() + used, e.CentralHeader, uint32_t(OffsetOf(Plan, i)));
    used += n;
  }
  flush();
  return at - Pos;
}

uint64_t WriteTailAt(TStream& Stream, uint64_t Pos, const TTailPlan& Plan, TZipEndRecord& End) {
  const std::string ends = EndRecords(Plan.Base, Plan.Entries.size(), RecordsSize(Plan),
                                      Plan.DirStart, Plan.Comment, End);
  const uint64_t records = WriteRecordsAt(Stream, Pos, Plan);
  WriteStreamAt(Stream, Pos + records, ends);
  return records + ends.size();
}
