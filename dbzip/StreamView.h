// A stream that reads another one without owning it, so that an engine which
// frees the streams that hold no archive frees only the view.
#pragma once

#include "platform/rtl/Streams.h"

class TStreamView : public TStream {
 public:
  explicit TStreamView(TStream& Target) : FTarget(Target) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    FTarget.SetPosition(FPosition);
    int64_t N = FTarget.Read(Buffer, Count);
    if (N > 0) FPosition += N;
    return N;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FPosition = Origin == soBeginning ? Offset
                : Origin == soCurrent ? FPosition + Offset
                                      : FTarget.Size() + Offset;
    return FPosition;
  }
  int64_t Size() override { return FTarget.Size(); }

 private:
  TStream& FTarget;
  int64_t FPosition = 0;
};
