// The entry blocks.
#include "zip/detail/ZipEntryBlock.h"

#include <cstdlib>

namespace {

// In front of every object: its block (none when allocated alone), padded so
// that the object keeps the strictest alignment.
constexpr size_t Front = alignof(std::max_align_t);

size_t SlotFor(size_t Size) {
  return Front + (Size + Front - 1) / Front * Front;
}

}  // namespace

TEntryBlock* TEntryBlock::Create(size_t Count, size_t Size) {
  const size_t slot = SlotFor(Size);
  if (Count > (size_t(-1) - SlotFor(sizeof(TEntryBlock))) / slot) throw std::bad_alloc();
  // Left uninitialised: the pages of a large block only cost once entries use them.
  void* p = std::malloc(SlotFor(sizeof(TEntryBlock)) + Count * slot);
  if (!p) throw std::bad_alloc();
  return new (p) TEntryBlock(Count, slot);
}

void* TEntryBlock::Take() {
  if (FUsed == FCapacity) return nullptr;
  char* slot = reinterpret_cast<char*>(this) + SlotFor(sizeof(TEntryBlock)) + FUsed++ * FSlot;
  FHolds.fetch_add(1, std::memory_order_relaxed);
  *reinterpret_cast<TEntryBlock**>(slot) = this;
  return slot + Front;
}

void TEntryBlock::Release() {
  if (FHolds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    this->~TEntryBlock();
    std::free(this);
  }
}

void* TEntryBlock::Allocate(size_t Size, TEntryBlock* Block) {
  if (Block && SlotFor(Size) <= Block->FSlot)
    if (void* p = Block->Take()) return p;
  char* p = static_cast<char*>(std::malloc(Front + Size));
  if (!p) throw std::bad_alloc();
  *reinterpret_cast<TEntryBlock**>(p) = nullptr;
  return p + Front;
}

void TEntryBlock::Free(void* Object) {
  if (!Object) return;
  char* front = static_cast<char*>(Object) - Front;
  if (TEntryBlock* block = *reinterpret_cast<TEntryBlock**>(front))
    block->Release();
  else
    std::free(front);
}
