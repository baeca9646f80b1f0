// BLOB and memo contents that do not pass through memory whole: what a dataset's
// blob streams may offer beyond a plain stream, and content that a post streams
// into the row from a caller's stream. A dataset that cannot do either falls back
// to copying through its ordinary blob streams (see TDataSet::SetBlobContent).
#pragma once

#include <functional>
#include <memory>

#include "platform/db/DbTypes.h"
#include "platform/rtl/Streams.h"

class TBlobStream : public TStream {
 public:
  // Lets go of what the stream holds in the database between reads (a read lock
  // that would keep other writers waiting); the next read takes it again. The base
  // holds nothing.
  virtual void Release() {}
  // True when the stream reads the stored value in place and, once a post has
  // replaced that value with content naming this stream as Replaces, reads the
  // value the post stored.
  virtual bool FollowsStoredValue() const { return false; }
};

// Content for a BLOB or memo field of the row being edited or inserted, written by
// the next post in pieces, in the same write as the row's other values.
struct TBlobContent {
  // Read from its beginning to its end by the post; it must not change until then.
  std::shared_ptr<TStream> Source;
  // The read stream the content was made from. The post then fails with
  // ERowChanged, storing nothing, unless the row still holds the value that stream
  // read; after the post the stream reads the new value (FollowsStoredValue).
  TStream* Replaces = nullptr;
  // Called between the pieces written; an exception from it (EAbort) rolls the
  // whole post back.
  std::function<void()> CheckCancel;
  // Called once inside the post's write, after the row's values are written and
  // before they are committed: what it writes through the dataset's connection is
  // committed or rolled back with the row, and an exception from it rolls the whole
  // post back. A dataset that cannot offer this never calls it.
  std::function<void()> WithinWrite = nullptr;
};

// The post found that another user changed the row after it was read; nothing was
// stored.
class ERowChanged : public EDatabaseError {
 public:
  ERowChanged() : EDatabaseError("The row was changed by another user") {}
};
