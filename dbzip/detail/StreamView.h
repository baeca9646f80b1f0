// A stream that reads another one, or a range of it seen as a stream of its own,
// without owning it: an engine that frees the streams holding no archive frees
// only the view, and a post can read one item out of a stream of several.
#pragma once

#include <algorithm>
#include <memory>

#include "platform/rtl/Streams.h"

class TStreamView : public TStream {
 public:
  // Count < 0: up to the target's end.
  explicit TStreamView(TStream& Target, int64_t Offset = 0, int64_t Count = -1)
      : FTarget(Target), FOffset(Offset), FCount(Count) {}
  // The same over a target the view keeps alive.
  TStreamView(std::shared_ptr<TStream> Target, int64_t Offset, int64_t Count)
      : FKeep(std::move(Target)), FTarget(*FKeep), FOffset(Offset), FCount(Count) {}

  int64_t Read(void* Buffer, int64_t Count) override {
    Count = std::max<int64_t>(0, std::min(Count, Size() - FPosition));
    if (Count == 0) return 0;
    FTarget.SetPosition(FOffset + FPosition);
    int64_t N = FTarget.Read(Buffer, Count);
    if (N > 0) FPosition += N;
    return N;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FPosition = SeekTarget(FPosition, Offset, Origin, [this] { return Size(); });
    return FPosition;
  }
  int64_t Size() override { return FCount >= 0 ? FCount : FTarget.Size() - FOffset; }

 private:
  std::shared_ptr<TStream> FKeep;
  TStream& FTarget;
  int64_t FOffset, FCount;
  int64_t FPosition = 0;
};
