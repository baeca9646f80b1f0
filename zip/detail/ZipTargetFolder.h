// The folder an extraction writes into, reached without following symbolic
// links: every folder below the root is opened (or created) one name at a time
// with O_NOFOLLOW, so that no link, found there or made by the extraction, leads
// a write outside the root. Engine-private.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

class TTargetFolder {
 public:
  // The root is opened as named (links included: it is the caller's choice);
  // raises EZipError (zeIO) when it is not a folder that can be opened.
  explicit TTargetFolder(const std::string& Root);
  ~TTargetFolder();
  TTargetFolder(const TTargetFolder&) = delete;
  TTargetFolder& operator=(const TTargetFolder&) = delete;

  const std::string& Root() const { return FRoot; }
  // The folder Parts (names below the root) as a descriptor owned by this
  // object, creating missing folders when Create. A part that is a link, or not
  // a folder, raises EZipError (zeUnsafe).
  int Open(const std::vector<std::string>& Parts, bool Create);

 private:
  std::string FRoot;
  int FRootFd = -1;
  // The last folder opened, kept for the entries that follow it.
  std::vector<std::string> FCachedParts;
  int FCachedFd = -1;
};

// The process's file-creation mask, read once without changing it.
mode_t ProcessUmask();

// The names of a relative path ("/" or "\" separated); empty and "." parts are
// dropped. False for "..", a NUL or an absolute path.
bool SplitRelativePath(const std::string& Path, std::vector<std::string>& Parts);

// Whether a link whose folder lies Depth folders below the root, pointing at
// Target, resolves inside the root: relative, its ".." parts only leading and no
// more of them than Depth.
bool LinkStaysInside(const std::string& Target, size_t Depth);

// A hidden name beside Name for data on its way there: ".NAME.<unique>.tmp",
// short enough for any file system.
std::string TemporaryNameFor(const std::string& Name);

// Writes all Count bytes at Offset of the file Fd; false with errno set when the
// system refuses.
bool WriteFileAt(int Fd, uint64_t Offset, const char* Data, size_t Count);
