// A command killed by a real signal part way through its work.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

// Runs Command in the background and kills it with SIGKILL after Delay, unless it
// has ended by then.
inline void KillAfter(const std::string& Command, std::chrono::microseconds Delay) {
  pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + Command + " >/dev/null 2>&1").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto Deadline = std::chrono::steady_clock::now() + Delay;
  int Status = 0;
  for (auto Now = std::chrono::steady_clock::now(); Now < Deadline;
       Now = std::chrono::steady_clock::now()) {
    if (waitpid(Child, &Status, WNOHANG) == Child) return;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(Deadline - Now, std::chrono::microseconds(200)));
  }
  kill(Child, SIGKILL);
  waitpid(Child, &Status, 0);
}
