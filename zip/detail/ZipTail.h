// The tail of an archive: the central directory, the end record and the archive
// comment, written straight to the stream in pieces through one small buffer, so
// that writing a directory of many thousands of records costs neither memory of
// its size nor a copy of it. Engine-private.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zip/MoxZip.h"

// The tail of Entries (with Offsets[i] in place of an entry's own offset when
// given), its directory at DirStart.
struct TTailPlan {
  const std::vector<TMoxZipEntriesEntry*>& Entries;
  const std::vector<uint64_t>* Offsets;
  uint64_t DirStart;
  const TZipEndRecord& Base;  // disk numbers are carried over from it
  const std::string& Comment;
};

// Bytes of what follows a directory of Count records, DirSize bytes at DirStart:
// the Zip64 end record and its locator when the values need them, the end record
// and the comment.
uint64_t EndRecordsSize(const TZipEndRecord& Base, uint64_t Count, uint64_t DirSize,
                        uint64_t DirStart, const std::string& Comment);
// Those bytes; End receives the end record they hold (true values, disk numbers
// carried over from Base).
std::string EndRecords(const TZipEndRecord& Base, uint64_t Count, uint64_t DirSize,
                       uint64_t DirStart, const std::string& Comment, TZipEndRecord& End);

// Writes the central records of Plan's entries at Pos (nothing after them) and
// answers their size.
uint64_t WriteRecordsAt(TStream& Stream, uint64_t Pos, const TTailPlan& Plan);
// Bytes the central records of Plan's entries take.
uint64_t RecordsSize(const TTailPlan& Plan);

// Bytes the whole tail takes.
uint64_t TailSize(const TTailPlan& Plan);
// Writes the tail at Pos of Stream and answers its size; End receives the end
// record written.
uint64_t WriteTailAt(TStream& Stream, uint64_t Pos, const TTailPlan& Plan, TZipEndRecord& End);
