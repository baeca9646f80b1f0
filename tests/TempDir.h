// A scratch folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/rtl/FileUtils.h"

class TempDir {
 public:
  TempDir() : FPath(CreateTempDir("moxtest")) {}
  ~TempDir() {
    std::error_code ec;
    // Restore write access first so read-only fixtures can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(FPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  // The full name of Name inside the folder.
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// Points TMPDIR at Path for its life, so a test that looks at the temporary
// folder sees only its own files, not those of tests running beside it.
class TmpDirOverride {
 public:
  explicit TmpDirOverride(const std::string& Path) {
    const char* Old = std::getenv("TMPDIR");
    FHadOld = Old != nullptr;
    if (Old) FOld = Old;
    setenv("TMPDIR", Path.c_str(), 1);
  }
  ~TmpDirOverride() {
    if (FHadOld)
      setenv("TMPDIR", FOld.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  TmpDirOverride(const TmpDirOverride&) = delete;
  TmpDirOverride& operator=(const TmpDirOverride&) = delete;

 private:
  bool FHadOld = false;
  std::string FOld;
};
