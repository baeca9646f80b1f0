// Benchmarks that build the window point its settings and data folders at a
// scratch folder first, so that a run never reads or writes the user's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

// Call before the QApplication is made. The folder is left for the system's
// temporary-file cleaning: it holds a few bytes of settings.
inline void UseScratchSettings() {
  std::string Dir = (std::filesystem::temp_directory_path() / "moxbench-settings-XXXXXX").string();
  if (!mkdtemp(Dir.data())) return;
  setenv("XDG_CONFIG_HOME", (Dir + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (Dir + "/data").c_str(), 1);
}
