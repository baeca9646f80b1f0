// A full disk for the calling process: while a TFileSizeLimit lives, no file of
// the process grows past its limit, and writes beyond fail with EFBIG (the
// super-user is held to it too).
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(uint64_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOldSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit Limit = FOld;
    Limit.rlim_cur = rlim_t(Bytes);
    setrlimit(RLIMIT_FSIZE, &Limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    signal(SIGXFSZ, FOldSignal);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  sighandler_t FOldSignal = SIG_DFL;
};
