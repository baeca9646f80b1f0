// The root of the runtime's class tree and the event type every component uses.
#pragma once

#include <functional>

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
