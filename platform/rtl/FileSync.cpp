/*
 * Opens a path read-only, fsyncs the descriptor and closes it, with an empty path taken as the
 * current directory.
 */
#include "platform/rtl/FileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/rtl/FileUtils.h"

namespace {
bool FlushPath(std::string_view Path, int Flags) {
  const std::string native = Path.empty() ? std::string(".") : ToNativePath(Path);
  int fd = ::open(native.c_str(), Flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  // close stands before ok so that a failed fsync cannot short-circuit it and leak fd.
  ok = ::close(fd) == 0 && ok;
  return ok;
}
}  // namespace

bool FlushFileToDisk(std::string_view FileName) {
  return FlushPath(FileName, O_RDONLY);
}

bool FlushDirectoryToDisk(std::string_view Directory) {
  return FlushPath(Directory, O_RDONLY | O_DIRECTORY);
}
