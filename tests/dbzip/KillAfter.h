// A command killed by a real signal part way through its work.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// Runs Command in the background and kills it with SIGKILL after Delay.
inline void KillAfter(const std::string& Command, std::chrono::microseconds Delay) {
  pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + Command + " >/dev/null 2>&1").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(Delay);
  kill(Child, SIGKILL);
  int Status = 0;
  waitpid(Child, &Status, 0);
}
