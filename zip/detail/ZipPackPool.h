// Engine-private: the worker threads of a batch add. They open and pack the
// files of the batch ahead of the thread that writes them into the archive, each
// file into a bounded buffer of its own (memory up to a limit, then a temporary
// file), and record the calls the packing made to its hooks, so that the writing
// thread can make the same calls itself, in order, while it writes the file. A
// fixed number of files per worker wait, packed or being packed, ahead of the
// writer. Nothing here touches a component; the threads are joined when the
// pool goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zip/MoxZip.h"
#include "zip/ZipCodec.h"
#include "zip/ZipSpillStream.h"
#include "zip/detail/ZipSource.h"

// Packs a source into a sink with settings bound in (level, size limit).
using TPacker =
    std::function<TPackResult(TStream& Source, TStream& Sink, const TCodecHooks& Hooks)>;

class TPackPool;

// One file of the batch as a worker opened and packed it.
struct TPackedFile {
  TPackedFile(size_t AIndex, std::string APath) : Index(AIndex), Path(std::move(APath)) {}

  const size_t Index;  // in the batch
  const std::string Path;
  // Set once Opened: what opening answered or raised, and whether the worker
  // packs the file (else the writer does, from Source).
  bool Found = false;
  TSource Source;
  std::exception_ptr OpenError;
  bool Packing = false;
  uint64_t Reserved = 0;  // of the pool's budget for packed bytes
  // Set once Done: the packed bytes and what packing found, or the error that
  // ended it; Packed is false when it was not packed or the packing was stopped.
  bool Packed = false;
  std::unique_ptr<TSpillStream> Data;
  TPackResult Result;
  std::exception_ptr PackError;
  // Guarded by the pool's lock.
  std::vector<uint64_t> Hooks;  // the hook calls, in order (see TPackPool::Record)
  bool Opened = false, Done = false;
  bool Taken = false;                // the writer has it
  std::atomic<bool> Dropped{false};  // the writer went past it: stop packing it
};

// The source the writer adds in place of a file a worker packs. Pack() plays
// the worker's result back through its own hooks; read as a stream (when the
// writer's settings changed meanwhile), it is the file itself, once the worker
// is done with it.
class TPackedSource : public TStream {
 public:
  TPackedSource(TPackPool& Pool, TPackedFile& File) : FPool(Pool), FFile(File) {}
  // Whether a worker packs the file as a writer with Compression would.
  bool Replays(TZipCompressionType Compression) const;
  // Calls Hooks as the packing did, following the worker while it still runs,
  // then writes the packed bytes to Sink in the pieces the packing wrote them in.
  // Raises what the packing raised, after the hook calls that came before it.
  TPackResult Replay(TStream& Sink, const TCodecHooks& Hooks);

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

 private:
  TStream& File();
  TPackPool& FPool;
  TPackedFile& FFile;
  bool FRewound = false;
};

class TPackPool {
 public:
  // Starts up to Threads workers over Paths (fewer when the system refuses more
  // threads; see Threads()). Packed bytes spill into SpillFolder.
  TPackPool(std::vector<std::string> Paths, unsigned Threads, TZipCompressionType Compression,
            TPacker Packer, std::string SpillFolder, uint64_t Budget = DefaultBudget);
  ~TPackPool();
  TPackPool(const TPackPool&) = delete;
  TPackPool& operator=(const TPackPool&) = delete;

  // Files started but not yet written, per worker. Sizes in a tree are uneven:
  // while the writer waits for a large file, the other workers go on with the
  // files after it, as far as this allows.
  static constexpr size_t FilesPerWorker = 32;
  // And in all, and at most a quarter of the descriptors the process may open:
  // each holds its source open, and its spill file past its memory.
  static constexpr size_t MaxWaiting = 512;
  // Memory a waiting file's packed bytes may take before they spill to a file,
  // and all of them together.
  static constexpr size_t PendingMemory = 256 << 10;
  static constexpr size_t WaitingMemory = 64 << 20;
  // Bytes the waiting files may take in all (in memory and spilled, as much as
  // each file's size). A file that does not fit is left to the writer, which
  // packs it straight into the archive as one thread does: a batch of large
  // files costs no more room on the disk than this beside the archive.
  static constexpr uint64_t DefaultBudget = uint64_t(512) << 20;

  unsigned Threads() const { return unsigned(FThreads.size()); }
  TZipCompressionType Compression() const { return FCompression; }

  // The writer, file by file in the batch's order. Open answers for file Index
  // what OpenSource(Path, Source) would, with a TPackedSource as the stream;
  // none when Index is not the file at Path or was taken already (the caller
  // opens it itself then). Raises what opening raised.
  std::optional<bool> Open(size_t Index, const std::string& Path, TSource& Source);
  // The writer is done with file Index (whether it took it or not): its buffer
  // goes and a worker may start one more file.
  void Release(size_t Index);

 private:
  friend class TPackedSource;
  // Kinds of recorded hook calls, in the two top bits; the value below them.
  static constexpr uint64_t KindShift = 62, ValueMask = (uint64_t(1) << KindShift) - 1;
  enum : uint64_t { hkPiece = 1, hkOutputBuffer = 2, hkBetweenPieces = 3 };

  // The writer is woken only for what it waits for, not for every hook call: a
  // file up to FollowBytes is taken once its worker is done with it, and a larger
  // one followed FollowCalls hook calls at a time. On few cores each wake-up
  // takes a core from a worker.
  static constexpr uint64_t FollowBytes = 1 << 20;
  static constexpr size_t FollowCalls = 32;
  // A writer that has to wait for a file to be opened waits for this many files
  // after it as well: small files come in runs of one wake-up.
  static constexpr size_t OpenAhead = 4;

  void Run();
  void Work(TPackedFile& File);
  void Record(TPackedFile& File, uint64_t Kind, uint64_t Value);
  // Whether what the writer waits for of File has come (call with the lock held).
  bool Arrived(const TPackedFile& File) const;
  // Whether file Index and those up to FAheadTo may be opened by the writer.
  bool ArrivedFrom(size_t Index) const;
  // Wakes the writer if it waits for File and that has come (call with the lock
  // held).
  void Tell(const TPackedFile& File);
  // Waits until File has hook calls past From or is done; copies those calls.
  bool Follow(TPackedFile& File, size_t From, std::vector<uint64_t>& Calls);
  void WaitDone(TPackedFile& File);
  // Takes file Index out of the pool (call with the lock held).
  std::unique_ptr<TPackedFile> Remove(size_t Index);

  const std::vector<std::string> FPaths;
  const TZipCompressionType FCompression;
  const TPacker FPacker;
  const std::string FSpillFolder;
  const uint64_t FBudget;
  size_t FWindow = 0;      // files started but not released, at most
  size_t FFileMemory = 0;  // memory of one waiting file

  std::mutex FLock;
  std::condition_variable FWorkers;  // a slot came free, or stop
  std::condition_variable FWriter;   // the awaited file was opened, recorded a call or is done
  size_t FAwaited = SIZE_MAX;        // the file the writer waits for
  bool FAwaitOpen = false;           // for it to be opened (else for FAwaitCalls calls)
  size_t FAheadTo = 0;               // and, while opening, for the files after it up to this
  size_t FAwaitCalls = SIZE_MAX;     // hook calls recorded; SIZE_MAX: for it to be done
  std::vector<std::unique_ptr<TPackedFile>> FFiles;
  size_t FNext = 0;            // the next file a worker starts
  size_t FReleased = 0;        // files below this one are released
  uint64_t FReserved = 0;      // of the budget, by the files waiting
  std::exception_ptr FBroken;  // a worker failed outside any file
  std::atomic<bool> FStop{false};
  std::vector<std::thread> FThreads;
};
