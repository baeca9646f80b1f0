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
#include <utility>
#include <vector>

struct TRun {
  double Seconds = 0;
  double CpuSeconds = 0;  // user and system time of the child and its children
  double PeakMb = 0;
  int Status = -1;
};

// Runs the program Argv[0] with its arguments in Folder, output thrown away; the
// best of Times runs.
inline TRun RunArgv(const std::string& Folder, std::vector<std::string> Argv, int Times = 1) {
  std::vector<char*> argv;
  for (std::string& w : Argv) argv.push_back(w.data());
  argv.push_back(nullptr);
  TRun best;
  for (int i = 0; i < Times; ++i) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(Folder.c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[0], argv.data());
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

// Runs Command with sh in Folder, output thrown away; the best of Times runs.
inline TRun Run(const std::string& Folder, const std::string& Command, int Times = 1) {
  return RunArgv(Folder, {"/bin/sh", "-c", "exec " + Command}, Times);
}

// Runs Command (words separated by spaces) without a shell in between, so that a
// program's own start-up is all that is timed.
inline TRun RunDirect(const std::string& Folder, const std::string& Command, int Times = 1) {
  std::vector<std::string> words;
  for (size_t at = 0; at < Command.size();) {
    size_t end = Command.find(' ', at);
    if (end == std::string::npos) end = Command.size();
    if (end > at) words.push_back(Command.substr(at, end - at));
    at = end + 1;
  }
  return RunArgv(Folder, std::move(words), Times);
}

// One row of the table; Precision: the decimals of the time column.
inline void Row(const char* Job, const char* Tool, const TRun& R, const std::string& Note = {},
                int Precision = 3) {
  std::printf("%-44s %-12s %*.*f s %9.1f MB  exit %d  %s\n", Job, Tool, Precision + 6, Precision,
              R.Seconds, R.PeakMb, R.Status, Note.c_str());
  std::fflush(stdout);
}

inline std::string Ratio(const TRun& A, const TRun& B, const char* Target) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.3fx of the peer (target %s)", A.Seconds / B.Seconds, Target);
  return buf;
}
