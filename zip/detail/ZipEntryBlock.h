// Storage for the entries of one directory read: a single allocation holds them
// all, so that opening an archive of many thousands of entries costs one request
// to the allocator instead of one per entry, and closing it one release. An entry
// made alone (an add) is allocated by itself. Every entry carries in front of it
// the block it lives in (none for one allocated alone); the block goes back when
// its last entry is deleted. Engine-private.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

class TEntryBlock {
 public:
  // A block with room for Count objects of Size bytes, held by the caller until
  // Release. Raises std::bad_alloc when the memory is not there.
  static TEntryBlock* Create(size_t Count, size_t Size);
  // Room for one object of the block's size, or none when the block is full.
  void* Take();
  // Drops one hold (the creator's or an object's); the last frees the block.
  void Release();

  // The allocation of one object: from Block when it has room, else alone.
  static void* Allocate(size_t Size, TEntryBlock* Block);
  // Frees what Allocate gave (the block's share, or the lone allocation).
  static void Free(void* Object);

 private:
  TEntryBlock(size_t Count, size_t Slot) : FCapacity(Count), FSlot(Slot) {}
  std::atomic<size_t> FHolds{1};
  size_t FUsed = 0;
  size_t FCapacity;
  size_t FSlot;  // bytes per object, with the word in front of it
};

// Holds a new block for as long as a directory read puts entries into it.
class TEntryBlockHold {
 public:
  TEntryBlockHold(size_t Count, size_t Size)
      : FBlock(Count > 0 ? TEntryBlock::Create(Count, Size) : nullptr) {}
  ~TEntryBlockHold() {
    if (FBlock) FBlock->Release();
  }
  TEntryBlockHold(const TEntryBlockHold&) = delete;
  TEntryBlockHold& operator=(const TEntryBlockHold&) = delete;
  TEntryBlock* Block() const { return FBlock; }

 private:
  TEntryBlock* FBlock;
};
