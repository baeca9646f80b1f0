// Engine-private: the state of fast adds that are written but not yet part of
// the directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zip/MoxZip.h"
#include "zip/ZipSpillStream.h"
#include "zip/detail/ZipTail.h"

// Fast adds written as local records but not yet in the directory (one add, or
// the adds of a batch). The archive stays sound all the while: for file streams a
// copy of the directory as it was (the guard) lies past everything written, so a
// process killed at any moment leaves the old archive readable; for every stream
// the old tail is kept (in the guard, for a directory copied as it lay, and here),
// so that the adds can be undone byte for byte. Entries replaced meanwhile are
// only taken out of the list: their records go when the adds are committed.
struct TMoxZip::TPendingAppend {
  explicit TPendingAppend(const std::string& SpillFolder) : OldTail(SpillFolder) {}

  uint64_t Start = 0;        // where the first new record went: the old directory's offset
  uint64_t Next = 0;         // where the next record goes
  uint64_t OldSize = 0;      // the stream's size before
  uint64_t OldTailFrom = 0;  // OldTail holds the bytes [OldTailFrom, OldSize) as they were
  TSpillStream OldTail;
  bool Written = false;                                       // whether anything was written yet
  std::vector<TMoxZipEntriesEntry*> Before;                   // the entries before, in order
  std::vector<std::unique_ptr<TMoxZipEntriesEntry>> Removed;  // replaced meanwhile
  std::vector<THole> Holes;                                   // their records
  uint64_t HoleBytes = 0;                                     // the bytes of Holes
  uint64_t RecordBytes = 0;  // the central records of the entries now listed

  bool Guarded = false;  // file streams: keep a directory past the new data
  // The guard is the old directory's own bytes, DirBytes of them from Start (the
  // undo takes them back from it), then new end records; else it is written
  // from Before.
  bool RawGuard = false;
  uint64_t DirBytes = 0;

  uint64_t GuardPos = 0;  // where the guard lies (0: not written yet)
  uint64_t GuardSize = 0;
  uint64_t ExpectEnd = 0;  // how far the entry being written may reach
};
