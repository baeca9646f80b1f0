// The worker threads of a batch add.
#include "zip/detail/ZipPackPool.h"

#include <sys/resource.h>

#include <algorithm>
#include <system_error>

#include "zip/ZipErrors.h"

namespace {

// Thrown through the packer when the writer no longer wants the file.
struct TStopped {};

// The writer writes packed bytes in the pieces the packer wrote them in: its full
// output buffers, then the rest.
constexpr size_t WritePiece = 64 * 1024;

}  // namespace

// --- the writer's side of one file -----------------------------------------------

bool TPackedSource::Replays(TZipCompressionType Compression) const {
  return FFile.Packing && FPool.Compression() == Compression;
}

TPackResult TPackedSource::Replay(TStream& Sink, const TCodecHooks& Hooks) {
  std::vector<uint64_t> calls;
  size_t from = 0;
  for (bool done = false; !done;) {
    done = FPool.Follow(FFile, from, calls);
    from += calls.size();
    for (uint64_t c : calls) {
      const uint64_t value = c & TPackPool::ValueMask;
      switch (c >> TPackPool::KindShift) {
        case TPackPool::hkPiece:
          if (Hooks.OnPiece) Hooks.OnPiece(value);
          break;
        case TPackPool::hkOutputBuffer:
          if (Hooks.OnOutputBuffer) Hooks.OnOutputBuffer(value);
          break;
        default:
          if (Hooks.BetweenPieces) Hooks.BetweenPieces();
          break;
      }
    }
  }
  if (FFile.PackError) std::rethrow_exception(FFile.PackError);
  if (!FFile.Packed) throw EZipError(zeIO, "the packing of \"" + FFile.Path + "\" was stopped");
  TSpillStream& data = *FFile.Data;
  data.SetPosition(0);
  std::unique_ptr<char[]> buf(new char[WritePiece]);
  for (uint64_t left = FFile.Result.PackedSize; left > 0;) {
    const size_t n = size_t(std::min<uint64_t>(WritePiece, left));
    if (data.Read(buf.get(), int64_t(n)) != int64_t(n))
      throw EZipError(zeIO, "Cannot read the packed data of \"" + FFile.Path + "\"");
    WriteStream(Sink, buf.get(), n);
    left -= n;
  }
  return FFile.Result;
}

TStream& TPackedSource::File() {
  FPool.WaitDone(FFile);
  TStream& f = *FFile.Source.File;
  if (!FRewound) {
    f.Seek(0, soBeginning);
    FRewound = true;
  }
  return f;
}

int64_t TPackedSource::Read(void* Buffer, int64_t Count) {
  return File().Read(Buffer, Count);
}

int64_t TPackedSource::Seek(int64_t Offset, TSeekOrigin Origin) {
  return File().Seek(Offset, Origin);
}

// --- the pool ----------------------------------------------------------------------

TPackPool::TPackPool(std::vector<std::string> Paths, unsigned Threads,
                     TZipCompressionType Compression, TPacker Packer, std::string SpillFolder,
                     uint64_t Budget)
    : FPaths(std::move(Paths)),
      FCompression(Compression),
      FPacker(std::move(Packer)),
      FSpillFolder(std::move(SpillFolder)),
      FBudget(Budget),
      FFiles(FPaths.size()) {
  std::lock_guard<std::mutex> l(FLock);  // the workers wait for the window
  try {
    for (unsigned t = 0; t < Threads; ++t) FThreads.emplace_back([this] { Run(); });
  } catch (const std::system_error&) {
    // Fewer workers than asked for; with none the caller packs alone.
  }
  size_t most = MaxWaiting;
  struct rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    most = std::min(most, std::max<size_t>(size_t(files.rlim_cur) / 4, 1));
  FWindow = std::min(FilesPerWorker * FThreads.size(), most);
  FFileMemory = std::min(PendingMemory, WaitingMemory / std::max<size_t>(FWindow, 1));
}

TPackPool::~TPackPool() {
  {
    std::lock_guard<std::mutex> l(FLock);
    FStop = true;
  }
  FWorkers.notify_all();
  for (std::thread& t : FThreads) t.join();
}

void TPackPool::Run() {
  try {
    for (;;) {
      size_t index;
      TPackedFile* file;
      {
        std::unique_lock<std::mutex> l(FLock);
        for (;;) {
          FNext = std::max(FNext, FReleased);  // the writer went past files nobody started
          if (FStop || FNext >= FPaths.size()) return;
          if (FNext < FReleased + FWindow) break;
          FWorkers.wait(l);
        }
        index = FNext++;
        FFiles[index] = std::make_unique<TPackedFile>(index, FPaths[index]);
        file = FFiles[index].get();
      }
      Work(*file);
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> l(FLock);
      if (!FBroken) FBroken = std::current_exception();
    }
    FWriter.notify_all();
  }
}

void TPackPool::Work(TPackedFile& File) {
  TSource source;
  bool found = false;
  std::exception_ptr openError;
  try {
    found = OpenSource(File.Path, source);
  } catch (...) {
    openError = std::current_exception();
  }
  // Folders have nothing to pack; their entry is made by the writer. Room for
  // the packed bytes: the size, what deflate may add, and some slack.
  const bool packable = found && !(source.Rec.Attr & faDirectory);
  const uint64_t room = packable ? uint64_t(source.Rec.Size) * 1001 / 1000 + 1024 : 0;
  std::unique_ptr<TPackedFile> gone;  // a file the writer went past goes with its worker
  bool packing;  // File may go as soon as the lock is left, unless this worker packs it
  {
    std::lock_guard<std::mutex> l(FLock);
    File.Found = found;
    File.Source = std::move(source);
    File.OpenError = openError;
    packing = File.Packing = packable && FReserved + room <= FBudget;
    if (packing) FReserved += File.Reserved = room;
    File.Opened = true;
    File.Done = !packing;
    Tell(File);
    if (File.Done && File.Dropped) gone = Remove(File.Index);
  }
  if (!packing) return;
  TPackResult result;
  bool packed = false;
  std::unique_ptr<TSpillStream> data;
  std::exception_ptr packError;
  try {
    data = std::make_unique<TSpillStream>(FSpillFolder, FFileMemory);
    TCodecHooks hooks;
    hooks.OnPiece = [&](uint64_t Done) { Record(File, hkPiece, Done); };
    hooks.OnOutputBuffer = [&](uint64_t In) { Record(File, hkOutputBuffer, In); };
    hooks.BetweenPieces = [&] {
      Record(File, hkBetweenPieces, 0);
      if (FStop || File.Dropped) throw TStopped();
    };
    result = FPacker(*File.Source.File, *data, hooks);
    packed = true;
  } catch (const TStopped&) {
  } catch (...) {
    packError = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> l(FLock);
    File.Result = result;
    File.Packed = packed;
    File.Data = std::move(data);
    File.PackError = packError;
    File.Done = true;
    Tell(File);
    if (File.Dropped) gone = Remove(File.Index);
  }
}

void TPackPool::Record(TPackedFile& File, uint64_t Kind, uint64_t Value) {
  std::lock_guard<std::mutex> l(FLock);
  File.Hooks.push_back(Kind << KindShift | (Value & ValueMask));
  Tell(File);
}

bool TPackPool::Arrived(const TPackedFile& File) const {
  if (File.Done) return true;
  if (FAwaitOpen)
    return File.Opened && (!File.Packing || uint64_t(File.Source.Rec.Size) > FollowBytes);
  return File.Hooks.size() >= FAwaitCalls;
}

bool TPackPool::ArrivedFrom(size_t Index) const {
  for (size_t i = Index; i <= FAheadTo; ++i)
    if (!(FFiles[i] && Arrived(*FFiles[i]))) return false;
  return true;
}

void TPackPool::Tell(const TPackedFile& File) {
  // Only the writer waits on FWriter, and only for one file (or run) at a time.
  if (FAwaited == SIZE_MAX || File.Index < FAwaited) return;
  if (FAwaitOpen ? File.Index <= FAheadTo && ArrivedFrom(FAwaited)
                 : File.Index == FAwaited && Arrived(File))
    FWriter.notify_one();
}

bool TPackPool::Follow(TPackedFile& File, size_t From, std::vector<uint64_t>& Calls) {
  std::unique_lock<std::mutex> l(FLock);
  FAwaited = File.Index;
  FAwaitOpen = false;
  FAwaitCalls = From + FollowCalls;
  FWriter.wait(l, [&] { return Arrived(File) || FBroken; });
  FAwaited = SIZE_MAX;
  if (!File.Done && File.Hooks.size() <= From) std::rethrow_exception(FBroken);
  Calls.assign(File.Hooks.begin() + std::ptrdiff_t(From), File.Hooks.end());
  return File.Done;
}

void TPackPool::WaitDone(TPackedFile& File) {
  std::unique_lock<std::mutex> l(FLock);
  FAwaited = File.Index;
  FAwaitOpen = false;
  FAwaitCalls = SIZE_MAX;
  FWriter.wait(l, [&] { return File.Done || FBroken; });
  FAwaited = SIZE_MAX;
  if (!File.Done) std::rethrow_exception(FBroken);
}

std::optional<bool> TPackPool::Open(size_t Index, const std::string& Path, TSource& Source) {
  TPackedFile* file;
  {
    std::unique_lock<std::mutex> l(FLock);
    if (Index >= FPaths.size() || Index < FReleased || FPaths[Index] != Path) return std::nullopt;
    FAwaitOpen = true;
    FAheadTo = Index;
    if (!ArrivedFrom(Index)) {
      // Within the window, so that the workers start every file waited for.
      FAheadTo = std::min({Index + OpenAhead, Index + FWindow - 1, FPaths.size() - 1});
      FAwaited = Index;
      FWriter.wait(l, [&] { return ArrivedFrom(Index) || FBroken; });
      FAwaited = SIZE_MAX;
    }
    if (!(FFiles[Index] && FFiles[Index]->Opened)) std::rethrow_exception(FBroken);
    file = FFiles[Index].get();
    if (file->Taken) return std::nullopt;
    file->Taken = true;
  }
  if (file->OpenError) std::rethrow_exception(file->OpenError);
  if (!file->Found) return false;
  Source.Rec = file->Source.Rec;
  Source.Raw = file->Source.Raw;
  Source.File = std::make_unique<TPackedSource>(*this, *file);
  return true;
}

std::unique_ptr<TPackedFile> TPackPool::Remove(size_t Index) {
  FReserved -= FFiles[Index]->Reserved;
  return std::move(FFiles[Index]);
}

void TPackPool::Release(size_t Index) {
  std::unique_ptr<TPackedFile> gone;
  bool wake;
  {
    std::lock_guard<std::mutex> l(FLock);
    if (Index < FFiles.size() && FFiles[Index]) {
      if (FFiles[Index]->Done)
        gone = Remove(Index);
      else
        FFiles[Index]->Dropped = true;  // its worker lets it go
    }
    FReleased = std::max(FReleased, Index + 1);
    // Workers wait only for a full window: they are woken once some files may
    // start, not for each (every wake-up costs the writer a system call).
    wake = FNext + FWindow / 8 <= FReleased + FWindow || FReleased >= FPaths.size();
  }
  if (wake) FWorkers.notify_one();
}
