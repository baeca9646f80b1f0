// The dbzip program run as a script runs it, for the tests of its commands.
#pragma once

#include <string>

#include "zip/ZipTestUtil.h"

// Runs dbzip with Args, a shell's words; answers its exit status, and its output
// and errors in Output.
inline int Dbzip(const std::string& Args, std::string* Output = nullptr) {
  return Shell(std::string(DBZIP_EXE) + " " + Args, Output);
}

inline bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}
