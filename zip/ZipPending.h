// Engine-private: the state of fast adds that are written but not yet part of
// the directory, and the tail builder the editing operations share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zip/MoxZip.h"
#include "zip/ZipSpillStream.h"

// Fast adds written as local records but not yet in the directory (one add, or
// the adds of a batch). The archive stays sound all the while: for file streams a
// copy of the directory as it was (the guard) lies past everything written, so a
// process killed at any moment leaves the old archive readable; for every stream
// the old tail is kept, so that the adds can be undone byte for byte. Entries
// replaced meanwhile are only taken out of the list: their records go when the
// adds are committed.
struct TMoxZip::TPendingAppend {
  explicit TPendingAppend(const std::string& SpillFolder) : OldTail(SpillFolder) {}

  uint64_t Start = 0;    // where the first new record went: the old directory's offset
  uint64_t Next = 0;     // where the next record goes
  uint64_t OldSize = 0;  // the stream's size before
  TSpillStream OldTail;  // the bytes [Start, OldSize) as they were
  bool Written = false;  // whether anything was written yet
  std::vector<TMoxZipEntriesEntry*> Before;                   // the entries before, in order
  std::vector<std::unique_ptr<TMoxZipEntriesEntry>> Removed;  // replaced meanwhile
  std::vector<THole> Holes;                                   // their records

  bool Guarded = false;   // file streams: keep a directory past the new data
  std::string Tail;       // the guard and then the new tail are built here
  uint64_t GuardPos = 0;  // where the guard lies (0: not written yet)
  uint64_t GuardSize = 0;
  uint64_t ExpectEnd = 0;  // how far the entry being written may reach
};

// The central records of Entries (with Offsets[i] in place of an entry's own
// offset when given), then the end record made from Base for a directory at
// DirStart, then Comment, into Out (its memory reused). End receives that end
// record. Raises EZipError (zeLimit) past 65,535 entries or 4 GiB.
void BuildTail(const std::vector<TMoxZipEntriesEntry*>& Entries,
               const std::vector<uint64_t>* Offsets, uint64_t DirStart, const TZipEndRecord& Base,
               const std::string& Comment, TZipEndRecord& End, std::string& Out);
inline std::string BuildTail(const std::vector<TMoxZipEntriesEntry*>& Entries,
                             const std::vector<uint64_t>* Offsets, uint64_t DirStart,
                             const TZipEndRecord& Base, const std::string& Comment,
                             TZipEndRecord& End) {
  std::string out;
  BuildTail(Entries, Offsets, DirStart, Base, Comment, End, out);
  return out;
}
