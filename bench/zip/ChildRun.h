// Runs a command as a child process and measures it from wait4's rusage: wall
// time, CPU time and peak resident size; and prints a row of the benchmark's
// table. For the benchmarks that set the engine's tools beside their peers.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

struct TRun {
  double Seconds = 0;
  double CpuSeconds = 0;  // user and system time of the child and its children
  double PeakMb = 0;
  int Status = -1;
};

// Runs Command with sh in Folder, output thrown away; the best of Times runs.
inline TRun Run(const std::string& Folder, const std::string& Command, int Times = 1) {
  TRun best;
  for (int i = 0; i < Times; ++i) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(Folder.c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl("/bin/sh", "sh", "-c", ("exec " + Command).c_str(), (char*)nullptr);
      _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i == 0 || s < best.Seconds) {
      best.Seconds = s;
      best.CpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                        double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }
    best.PeakMb = std::max(best.PeakMb, ru.ru_maxrss / 1024.0);
    best.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return best;
}

inline void Row(const char* Job, const char* Tool, const TRun& R, const std::string& Note = {}) {
  std::printf("%-44s %-12s %9.3f s %9.1f MB  exit %d  %s\n", Job, Tool, R.Seconds, R.PeakMb,
              R.Status, Note.c_str());
  std::fflush(stdout);
}

inline std::string Ratio(const TRun& A, const TRun& B, const char* Target) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.3fx of the peer (target %s)", A.Seconds / B.Seconds, Target);
  return buf;
}
