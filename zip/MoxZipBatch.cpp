// Batch adds: the files of one call are opened and packed by worker threads
// ahead of the calling thread, which adds them one by one through the single
// add path, taking each file's packed data and replaying its hook calls in
// place of packing it. So the archive, the events and what a failure or a
// cancel leaves are those of the one-thread path by construction.
#include <sched.h>

#include <algorithm>
#include <string>
#include <thread>
#include <unordered_set>

#include "platform/rtl/DebugLog.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"
#include "zip/ZipTree.h"
#include "zip/detail/ZipPackPool.h"
#include "zip/detail/ZipSource.h"

namespace {

// The cores this process may run on.
unsigned CoreCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// IndexOf(Name) >= 0 for the folders of a batch, without a pass over the
// entries for each: their names, converted and folded as IndexOf compares them,
// are kept in a set that takes the entries appended since the last question and
// is made anew after any other change of the list.
class TFoldedNames {
 public:
  bool Has(const TMoxZipEntries& Entries, const std::string& Name) {
    Follow(Entries);
    return FNames.count(UpperCase(ToZipName(Name))) > 0;
  }

 private:
  void Follow(const TMoxZipEntries& Entries) {
    const size_t count = size_t(Entries.Count());
    if (FCount > count || (FCount > 0 && (Entries.Items(int(FCount) - 1) != FLast ||
                                          FLast->FileName() != FLastName))) {
      FNames.clear();
      FCount = 0;
    }
    for (; FCount < count; ++FCount)
      FNames.insert(UpperCase(ToZipName(Entries.Items(int(FCount))->FileName())));
    FLast = FCount ? Entries.Items(int(FCount) - 1) : nullptr;
    FLastName = FLast ? FLast->FileName() : std::string();
  }

  std::unordered_set<std::string> FNames;
  size_t FCount = 0;  // of the entries, those in the set
  const TMoxZipEntriesEntry* FLast = nullptr;
  std::string FLastName;
};

}  // namespace

unsigned TMoxZip::ThreadsFor(size_t Files) const {
  const unsigned cores = CoreCount();
  const unsigned wanted = FMaxThreads > 0 ? std::min(unsigned(FMaxThreads), cores) : cores;
  return unsigned(std::min<size_t>(wanted, Files));
}

void TMoxZip::AddEach(const std::vector<std::string>& Paths,
                      const std::function<void(size_t)>& Add) {
  std::unique_ptr<TPackPool> pool;
  if (ThreadsFor(Paths.size()) > 1) {
    pool = std::make_unique<TPackPool>(Paths, ThreadsFor(Paths.size()), FCompressionType, Packer(),
                                       SpillFolder());
    if (pool->Threads() == 0) pool.reset();
  }
  // A batch that an event handler starts meanwhile has a pool of its own; this
  // one's comes back after it.
  TPackPool* const outer = FPackPool;
  const size_t outerIndex = FPackIndex;
  auto restore = [&] {
    FPackPool = outer;
    FPackIndex = outerIndex;
  };
  FPackPool = pool.get();
  try {
    for (size_t i = 0; i < Paths.size(); ++i) {
      FPackIndex = i;
      Add(i);
      if (pool) pool->Release(i);
    }
  } catch (...) {
    restore();
    throw;  // the pool stops its workers and joins them on the way out
  }
  restore();
}

bool TMoxZip::OpenAddSource(const std::string& Path, TSource& Source) {
  if (FPackPool)
    if (std::optional<bool> found = FPackPool->Open(FPackIndex, Path, Source)) return *found;
  return OpenSource(Path, Source);
}

std::vector<std::string> TMoxZip::AddPaths(const std::vector<TAddItem>& Items) {
  CheckWritable();
  std::vector<std::string> paths, missing;
  paths.reserve(Items.size());
  for (const TAddItem& item : Items) paths.push_back(item.Path);
  const bool own = !FInBatch;
  TFoldedNames folded;
  if (own) BeginUpdate();
  try {
    AddEach(paths, [&](size_t i) {
      const TAddItem& item = Items[i];
      if (item.KeepExisting && folded.Has(*FEntries, item.StoredName + "/")) return;
      if (!AddPath(item.Path, item.StoredName)) missing.push_back(item.Path);
    });
  } catch (const EAbort&) {
    if (own) CancelUpdate();
    throw;
  } catch (...) {
    if (own) {
      try {
        EndUpdate();
      } catch (...) {
        // The batch's own failure is the one to report.
        DebugLogDropped("ending a failed batch");
      }
    }
    throw;
  }
  if (own) EndUpdate();
  return missing;
}

std::vector<std::string> TMoxZip::AddTree(const std::string& Path, const std::string& StoredName,
                                          std::vector<std::string>* Skipped) {
  return AddPaths(ListTree(Path, StoredName, Skipped));
}
