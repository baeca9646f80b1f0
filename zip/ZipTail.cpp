// Writing the tail of an archive.
#include "zip/detail/ZipTail.h"

#include <memory>

#include "zip/detail/ZipInternal.h"

namespace {

// Pieces of this size go to the stream: large enough for few writes, small
// enough to stay in the cache.
constexpr size_t TailPiece = 64 * 1024;

uint64_t OffsetOf(const TTailPlan& Plan, size_t I) {
  return Plan.Offsets ? (*Plan.Offsets)[I]
                      : Plan.Entries[I]->CentralHeader.RelativeOffsetOfLocalHeader;
}

TZipEndRecord EndRecordFor(const TZipEndRecord& Base, uint64_t Count, uint64_t DirSize,
                           uint64_t DirStart, const std::string& Comment) {
  TZipEndRecord e = Base;
  e.EndOfCentralDirSignature = EndOfCentralDirSig;
  e.TotalEntriesOnThisDisk = e.TotalEntries = Count;
  e.OffsetOfStartOfCentralDirectory = DirStart;
  e.SizeOfTheCentralDirectory = DirSize;
  e.ZipfileCommentLength = uint16_t(Comment.size());
  return e;
}

}  // namespace

uint64_t EndRecordsSize(const TZipEndRecord& Base, uint64_t Count, uint64_t DirSize,
                        uint64_t DirStart, const std::string& Comment) {
  const bool zip64 = EndNeedsZip64(EndRecordFor(Base, Count, DirSize, DirStart, Comment));
  return (zip64 ? Zip64EndRecordSize + Zip64LocatorSize : 0) + EndOfCentralDirSize + Comment.size();
}

std::string EndRecords(const TZipEndRecord& Base, uint64_t Count, uint64_t DirSize,
                       uint64_t DirStart, const std::string& Comment, TZipEndRecord& End) {
  End = EndRecordFor(Base, Count, DirSize, DirStart, Comment);
  TByteWriter w;
  // Counts past 65,535 and sizes or offsets of 4 GiB or more go into the Zip64
  // end record, which lies right after the directory; the classic record escapes
  // them.
  if (EndNeedsZip64(End)) AppendZip64EndRecords(w, End, DirStart + DirSize);
  AppendEndRecord(w, End);
  w.Data() += Comment;
  return std::move(w.Data());
}

uint64_t RecordsSize(const TTailPlan& Plan) {
  uint64_t size = 0;
  for (size_t i = 0; i < Plan.Entries.size(); ++i)
    size += CentralRecordLength(Plan.Entries[i]->CentralHeader, OffsetOf(Plan, i));
  return size;
}

uint64_t TailSize(const TTailPlan& Plan) {
  const uint64_t records = RecordsSize(Plan);
  return records +
         EndRecordsSize(Plan.Base, Plan.Entries.size(), records, Plan.DirStart, Plan.Comment);
}

uint64_t WriteRecordsAt(TStream& Stream, uint64_t Pos, const TTailPlan& Plan) {
  // A record is at most 46 bytes, three strings of 65,535 and a Zip64 block: the
  // piece grows for one that does not fit.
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
    const TCentralDirectoryFile& c = Plan.Entries[i]->CentralHeader;
    const uint64_t offset = OffsetOf(Plan, i);
    const size_t n = size_t(CentralRecordLength(c, offset));
    if (used + n > room) {
      flush();
      if (n > room) {
        room = n;
        buf.reset(new uint8_t[room]);
      }
    }
    PutCentralHeader(buf.get() + used, c, offset);
    used += n;
  }
  flush();
  return at - Pos;
}

uint64_t WriteTailAt(TStream& Stream, uint64_t Pos, const TTailPlan& Plan, TZipEndRecord& End) {
  const uint64_t records = RecordsSize(Plan);
  const std::string ends =
      EndRecords(Plan.Base, Plan.Entries.size(), records, Plan.DirStart, Plan.Comment, End);
  WriteRecordsAt(Stream, Pos, Plan);
  WriteStreamAt(Stream, Pos + records, ends);
  return records + ends.size();
}
