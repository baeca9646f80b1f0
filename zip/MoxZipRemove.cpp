// Removal and rebuilding: in-place compaction that slides later records down over
// removed ones (undone when it fails or is cancelled), and the rebuild that writes
// a complete new archive into a temporary file or memory and copies it over the
// archive stream.
#include <algorithm>

#include "platform/rtl/DebugLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"
#include "zip/detail/ZipInternal.h"
#include "zip/detail/ZipPending.h"
#include "zip/detail/ZipTail.h"

namespace {

// Copies Count bytes from From up to To (To > From) in descending chunks, so that
// overlapping ranges move safely.
void CopyUp(TStream& S, uint64_t From, uint64_t To, uint64_t Count) {
  std::string buf;
  while (Count > 0) {
    size_t n = size_t(std::min<uint64_t>(CopyChunk, Count));
    Count -= n;
    buf.resize(n);
    if (!ReadStreamAt(S, From + Count, buf.data(), n))
      throw EZipError(zeTruncated, "Stream read error");
    WriteStreamAt(S, To + Count, buf.data(), n);
  }
}

// Grows Stream to NewSize before anything is overwritten, so that a full disk
// fails here.
void GrowStream(TStream& Stream, int64_t NewSize) {
  if (auto* f = dynamic_cast<TFileStream*>(&Stream))
    f->Reserve(NewSize);
  else if (NewSize > Stream.Size())
    Stream.SetSize(NewSize);
  if (Stream.Size() < NewSize) throw EZipError(zeIO, "Cannot grow the archive stream");
}

}  // namespace

// --- removing ------------------------------------------------------------------

void TMoxZip::Remove(int Index) {
  std::vector<int> list{Index};
  Remove(list);
}

void TMoxZip::Remove(std::vector<int>& List) {
  if (List.size() == 1) {
    CheckWritable();
    RemoveEntry(List[0]);
    return;
  }
  std::sort(List.begin(), List.end(), [](int a, int b) { return uint32_t(a) < uint32_t(b); });
  FInBatch = true;
  try {
    CheckWritable();
    FlushPending();
    // The same index twice names one entry.
    std::vector<int> unique(List);
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    for (int i : unique) FEntries->Items(i);
    for (size_t j = unique.size(); j-- > 0;) {
      FEntries->FItems.erase(FEntries->FItems.begin() + unique[j]);
      FEntries->Changed();
      if (OnRemoveItems) OnRemoveItems(this, int(unique.size() - j), int(unique.size()));
    }
    Rebuild(nullptr, nullptr, true);
  } catch (...) {
    FInBatch = false;
    FNamesDirty = true;
    SendChange(FEntries.get(), zcRemoved);
    throw;
  }
  FInBatch = false;
  FNamesDirty = true;
  SendChange(FEntries.get(), zcRemoved);
}

void TMoxZip::RemoveEntry(int Index) {
  CheckWritable();
  FlushPending();
  TMoxZipEntriesEntry* entry = FEntries->Items(Index);
  const uint64_t dirStart = FEndRecord.OffsetOfStartOfCentralDirectory;
  std::unique_ptr<TMoxZipEntriesEntry> removed = std::move(FEntries->FItems[size_t(Index)]);
  FEntries->FItems.erase(FEntries->FItems.begin() + Index);
  FEntries->Changed();
  const bool inPlace =
      FSaveMethod == FastSave && FEntries->Count() > 0 && Compactable(*entry, dirStart);
  const int reloads = FReloads;
  try {
    if (!inPlace) {
      Rebuild(nullptr, nullptr, true);
    } else {
      try {
        Compact({{entry->HeaderOffset(), entry->LocalRecordSize()}}, dirStart, true);
      } catch (...) {
        // Undone: the entry is back where it was (unless the directory had to be
        // read again from a stream that refused the undo).
        if (FReloads == reloads)
          FEntries->FItems.insert(FEntries->FItems.begin() + Index, std::move(removed));
        FEntries->Changed();
        throw;
      }
    }
  } catch (...) {
    FNamesDirty = true;
    if (!FInBatch) SendChange(this, zcRemoved);
    throw;
  }
  FNamesDirty = true;
  if (!FInBatch) SendChange(this, zcRemoved);
}

// Compacting in place is only safe when the record is there, lies wholly before
// RegionEnd, and no entry's record starts inside it or past the region.
bool TMoxZip::Compactable(const TMoxZipEntriesEntry& Removed, uint64_t RegionEnd) const {
  if (Removed.LocalHeader().LocalFileHeaderSignature != LocalFileHeaderSig) return false;
  const uint64_t off = Removed.HeaderOffset(), len = Removed.LocalRecordSize();
  if (off + len > RegionEnd) return false;
  for (const auto& e : FEntries->FItems) {
    const uint64_t other = e->HeaderOffset();
    if ((other >= off && other < off + len) || other >= RegionEnd) return false;
  }
  return true;
}

// Closes the Holes (removed records, all below RegionEnd) by sliding what lies
// between them down, then writes the directory of the remaining entries after
// the records and ends the stream there. Hole bytes are saved before they are
// overwritten, so that a failure or a cancel puts every byte back (with KeepTail
// also the old tail after RegionEnd).
void TMoxZip::Compact(std::vector<THole> Holes, uint64_t RegionEnd, bool KeepTail) {
  TStream& s = *FArchiveStream;
  std::sort(Holes.begin(), Holes.end(),
            [](const THole& a, const THole& b) { return a.Start < b.Start; });
  std::vector<TMoxZipEntriesEntry*> entries = EntryList();
  auto shift = [&](uint64_t Off) {
    uint64_t d = 0;
    for (const THole& h : Holes)
      if (h.Start < Off) d += h.Length;
    return d;
  };
  std::vector<uint64_t> offsets;
  for (const TMoxZipEntriesEntry* e : entries)
    offsets.push_back(e->HeaderOffset() - shift(e->HeaderOffset()));
  const uint64_t newEnd = RegionEnd - shift(RegionEnd);
  const TTailPlan plan{entries, &offsets, newEnd, FEndRecord, FCommentBytes};
  const uint64_t newSize = newEnd + TailSize(plan);
  CheckArchiveSize(newSize);
  TZipEndRecord end;

  struct TSegment {
    uint64_t From, To, Length, Moved = 0;
  };
  std::vector<TSegment> segments;
  uint64_t to = Holes.front().Start, total = 0;
  for (size_t k = 0; k < Holes.size(); ++k) {
    uint64_t from = Holes[k].Start + Holes[k].Length;
    uint64_t until = k + 1 < Holes.size() ? Holes[k + 1].Start : RegionEnd;
    segments.push_back({from, to, until - from});
    to += until - from;
    total += until - from;
  }
  const uint64_t oldSize = uint64_t(std::max<int64_t>(s.Size(), 0));
  const std::string folder = SpillFolder();
  TSpillStream saved(folder), oldTail(folder);
  std::vector<THole> savedRanges;  // where the saved hole bytes came from, in order
  uint64_t savedTo = Holes.front().Start;
  auto save = [&](uint64_t From, uint64_t Until) {
    From = std::max(From, savedTo);
    for (const THole& h : Holes) {
      uint64_t lo = std::max(From, h.Start), hi = std::min(Until, h.Start + h.Length);
      if (lo >= hi) continue;
      CopyStreamRange(s, lo, saved, uint64_t(saved.Size()), hi - lo);
      savedRanges.push_back({lo, hi - lo});
    }
    savedTo = std::max(savedTo, Until);
  };
  if (KeepTail && oldSize > RegionEnd) oldTail.AppendFrom(s, RegionEnd, oldSize - RegionEnd);
  try {
    uint64_t done = 0;
    std::string buf;
    for (TSegment& seg : segments) {
      while (seg.Moved < seg.Length) {
        size_t n = size_t(std::min<uint64_t>(CopyChunk, seg.Length - seg.Moved));
        buf.resize(n);
        if (!ReadStreamAt(s, seg.From + seg.Moved, buf.data(), n))
          throw EZipError(zeTruncated, "Stream read error");
        save(seg.To + seg.Moved, seg.To + seg.Moved + n);
        WriteStreamAt(s, seg.To + seg.Moved, buf.data(), n);
        seg.Moved += n;
        done += n;
        Progress(int64_t(done), int64_t(total));
        CheckCancelHere();
      }
    }
    save(newEnd, std::min(newSize, RegionEnd));
    WriteTailAt(s, newEnd, plan, end);
    SetStreamSize(s, newSize);
  } catch (...) {
    try {
      for (size_t k = segments.size(); k-- > 0;)
        if (segments[k].Moved) CopyUp(s, segments[k].To, segments[k].From, segments[k].Moved);
      uint64_t at = 0;
      for (const THole& r : savedRanges) {
        CopyStreamRange(saved, at, s, r.Start, r.Length);
        at += r.Length;
      }
      if (KeepTail) {
        if (oldSize > RegionEnd) CopyStreamRange(oldTail, 0, s, RegionEnd, oldSize - RegionEnd);
        SetStreamSize(s, oldSize);
      }
    } catch (...) {
      // The first failure is the one to report; reloading only tidies up after it.
      DebugLogDropped("reloading the directory after a failed removal");
      ReloadAfterFailure();
    }
    throw;
  }
  for (size_t i = 0; i < entries.size(); ++i) entries[i]->SetHeaderOffset(offsets[i]);
  TailWritten(end, newSize);
}

// --- rebuilding ----------------------------------------------------------------

uint64_t TMoxZip::RebuiltSize(int Without, uint64_t AddedRecords, uint64_t AddedCentral,
                              uint64_t AddedCount) const {
  LoadLocalHeaders();
  uint64_t pos = 0, records = AddedCentral, count = AddedCount;
  for (int i = 0; i < FEntries->Count(); ++i) {
    if (i == Without) continue;
    const TMoxZipEntriesEntry* e = FEntries->Items(i);
    bool present = e->LocalHeader().LocalFileHeaderSignature == LocalFileHeaderSig;
    records += CentralRecordLength(e->CentralHeader, pos);
    pos += present ? e->LocalRecordSize() : LocalFileHeaderSize;
    ++count;
  }
  pos += AddedRecords;
  return pos + records + EndRecordsSize(FEndRecord, count, records, pos, FCommentBytes);
}

// Writes every entry (and Added, with AddedData as its packed bytes) into a new
// archive, copies it over the archive stream, then re-reads the directory
// (Reread) or brings the entries up to date from the new offsets. A failure
// before the copy-back leaves the stream as it was; after it, the directory is
// re-read so that it matches the stream again.
void TMoxZip::Rebuild(TMoxZipEntriesEntry* Added, TStream* AddedData, bool Reread,
                      const std::vector<std::string>* NewNames) {
  const bool pending = FPending != nullptr;
  bool touched = false;
  try {
    RebuildInto(Added, AddedData, Reread, touched, NewNames);
  } catch (...) {
    // Pending adds are undone by their owner while the stream is untouched.
    if (!pending || touched) ReloadAfterFailure();
    throw;
  }
}

void TMoxZip::RebuildInto(TMoxZipEntriesEntry* Added, TStream* AddedData, bool Reread,
                          bool& Touched, const std::vector<std::string>* NewNames) {
  TStream& s = *FArchiveStream;
  const int n = FEntries->Count();
  const int total = n + (Added ? 1 : 0);
  // Sizes first: the limits hold before anything is written.
  LoadLocalHeaders();
  if (!FUseTempFiles && OnRemoveItems)
    for (int i = 0; i < n; ++i) OnRemoveItems(this, i, n - 1);
  const uint64_t addedData = AddedData ? uint64_t(AddedData->Size()) : 0;
  // A renamed entry's local record changes by its name's length (its central
  // record holds the new name already).
  auto newName = [&](int i) -> const std::string* {
    return NewNames && size_t(i) < NewNames->size() && !(*NewNames)[size_t(i)].empty()
               ? &(*NewNames)[size_t(i)]
               : nullptr;
  };
  std::vector<TMoxZipEntriesEntry*> entries = EntryList();
  if (Added) entries.push_back(Added);
  // Where every record goes, and so the size of the rebuilt archive.
  std::vector<uint64_t> offsets(static_cast<size_t>(total));
  uint64_t recordsEnd = 0;
  for (int i = 0; i < total; ++i) {
    const TMoxZipEntriesEntry* e = entries[size_t(i)];
    offsets[size_t(i)] = recordsEnd;
    if (e == Added) {
      recordsEnd += LocalHeaderLength(Added->LocalHeader()) + addedData;
    } else if (e->LocalHeader().LocalFileHeaderSignature == LocalFileHeaderSig) {
      recordsEnd += e->LocalRecordSize();
      if (const std::string* name = newName(i))
        recordsEnd += name->size() - e->LocalHeader().FilenameLength;
    } else {
      recordsEnd += LocalFileHeaderSize;
    }
  }
  const TTailPlan plan{entries, &offsets, recordsEnd, FEndRecord, FCommentBytes};
  const uint64_t sum = recordsEnd + TailSize(plan);
  CheckArchiveSize(sum);

  std::string tempName;
  std::unique_ptr<TStream> target;
  bool wasPastUndo = FPastUndo;
  try {
    if (FUseTempFiles) {
      MakeTempFileName(tempName);
      target = std::make_unique<TFileStream>(tempName, fmCreate);
    } else {
      target = std::make_unique<TMemoryStream>();
    }
    TStream& t = *target;
    const int64_t size = s.Size();
    uint64_t pos = 0;
    auto step = [&](uint64_t Done) {
      Progress(int64_t(pos + Done), int64_t(sum));
      CheckCancelHere();
    };
    for (int i = 0; i < n; ++i) {
      const TMoxZipEntriesEntry* e = entries[size_t(i)];
      if (e->LocalHeader().LocalFileHeaderSignature == LocalFileHeaderSig) {
        uint64_t len = e->LocalRecordSize();
        if (uint64_t(e->HeaderOffset()) + len > uint64_t(size))
          throw EZipError(zeDamaged, "Cannot rebuild the archive: the data of " + e->FileName() +
                                         " runs past the end of the archive");
        if (const std::string* name = newName(i)) {
          // The record with its new name: the fixed part as it lies on disk (its
          // sizes or their Zip64 escapes kept) with the new name's length and UTF-8
          // flag, then the rest (extra field, data, descriptor) copied.
          const TLocalFile& l = e->LocalHeader();
          const uint64_t head = LocalFileHeaderSize + uint64_t(l.FilenameLength);
          std::string fixed(LocalFileHeaderSize, '\0');
          auto* b = reinterpret_cast<uint8_t*>(fixed.data());
          if (!ReadStreamAt(s, e->HeaderOffset(), b, LocalFileHeaderSize))
            throw EZipError(zeIO, "Cannot read the local header of " + e->FileName());
          StoreU16(b + 6, uint16_t((LoadU16(b + 6) & ~FlagUtf8) |
                                   (e->CentralHeader.GeneralPurposeBitFlag & FlagUtf8)));
          StoreU16(b + 26, uint16_t(name->size()));
          fixed += *name;
          WriteStreamAt(t, pos, fixed);
          CopyStreamRange(s, e->HeaderOffset() + head, t, pos + fixed.size(), len - head, step);
          pos += fixed.size() + len - head;
        } else {
          CopyStreamRange(s, e->HeaderOffset(), t, pos, len, step);
          pos += len;
        }
      } else {
        WriteStreamAt(t, pos, std::string(LocalFileHeaderSize, '\0'));
        pos += LocalFileHeaderSize;
      }
      step(0);
      if (OnRebuildZip) OnRebuildZip(this, i, n - 1);
    }
    if (Added) {
      TByteWriter w;
      AppendLocalHeader(w, Added->LocalHeader());
      WriteStreamAt(t, pos, w.Data());
      pos += w.Data().size();
      if (AddedData && addedData) {
        CopyStreamRange(*AddedData, 0, t, pos, addedData, step);
        pos += addedData;
      }
      // From now on its header is what lies on disk (a Zip64 block in the extra).
      TLocalFile written;
      ParseLocalHeader(reinterpret_cast<const uint8_t*>(w.Data().data()), w.Data().size(), written);
      Added->SetLocal(std::move(written));
    }
    TZipEndRecord e;
    const uint64_t tailEnd = pos + WriteTailAt(t, pos, plan, e);
    for (int i = 0; i < total; ++i)
      if (OnRebuildZip) OnRebuildZip(this, i, total - 1);
    Progress(int64_t(sum), int64_t(sum));
    if (OnRebuildZip) OnRebuildZip(this, 100, 100);

    // Copy back: from here on the old archive is being replaced, so no cancel.
    // A failure at the grow leaves the archive as it was; one after the copy
    // began keeps the rebuilt copy and names it.
    FPastUndo = true;
    Touched = true;
    const int64_t newSize = t.Size();
    const int64_t oldSize = s.Size();
    try {
      GrowStream(s, newSize);
    } catch (...) {
      try {
        s.SetSize(oldSize);
      } catch (...) {
        // The failure to grow is the one to report; the size is only put back.
        DebugLogDropped("restoring the archive's size");
      }
      throw;
    }
    try {
      CopyStreamRange(t, 0, s, 0, uint64_t(newSize));
      SetStreamSize(s, uint64_t(newSize));
    } catch (const std::exception& ex) {
      if (!FUseTempFiles) {
        tempName = CreateTempFile({}, "moxzip");
        if (!tempName.empty()) {
          try {
            static_cast<TMemoryStream&>(t).SaveToFile(tempName);
          } catch (...) {
            // Without a temporary copy the rebuild keeps the archive in memory.
            DebugLogDropped("saving a temporary copy");
            DeleteFile(tempName);
            tempName.clear();
          }
        }
      } else {
        target.reset();
      }
      std::string keep = tempName;
      tempName.clear();  // kept: not deleted below
      throw EZipError(zeIO,
                      "Cannot write the rebuilt archive (" + std::string(ex.what()) + ")" +
                          (keep.empty() ? std::string() : "; a copy is kept in \"" + keep + "\""));
    }
    target.reset();
    if (!tempName.empty()) DeleteFile(tempName);
    tempName.clear();
    FPastUndo = wasPastUndo;
    if (Reread) {
      FIsZipFile = LoadDirectory(s);
      return;
    }
    for (int i = 0; i < n; ++i) entries[size_t(i)]->SetHeaderOffset(offsets[size_t(i)]);
    if (Added) Added->SetHeaderOffset(offsets[size_t(n)]);
    TailWritten(e, tailEnd);
  } catch (...) {
    FPastUndo = wasPastUndo;
    target.reset();
    if (!tempName.empty()) DeleteFile(tempName);
    throw;
  }
}

void TMoxZip::ReloadAfterFailure() {
  ++FReloads;
  if (!FArchiveStream) return;
  try {
    FIsZipFile = LoadDirectory(*FArchiveStream);
  } catch (...) {
    // An archive whose directory cannot be read again is treated as none.
    DebugLogDropped("reloading the directory");
    FIsZipFile = false;
    FEntries->Clear();
  }
  FNamesDirty = true;
}
