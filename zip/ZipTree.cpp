// The walk over a tree to add.
#include "zip/ZipTree.h"

#include <algorithm>
#include <filesystem>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"

namespace {

namespace fs = std::filesystem;

void Walk(const std::string& Path, const std::string& Stored, std::vector<TAddItem>& Items,
          std::vector<std::string>* Skipped) {
  std::error_code ec;
  fs::file_status st = fs::status(Path, ec);
  if (fs::is_regular_file(st)) {
    Items.push_back({Path, Stored});
    return;
  }
  if (!fs::is_directory(st)) {
    // Opening a pipe or a device would wait for a writer or never end; a link
    // that leads nowhere has nothing to add.
    if (Skipped) Skipped->push_back(Stored);
    return;
  }
  if (fs::is_symlink(fs::symlink_status(Path, ec))) return;  // no loops through links
  if (!Stored.empty()) Items.push_back({Path, Stored, true});
  std::vector<std::string> names;
  for (fs::directory_iterator it(Path, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) throw Exception("Cannot list the folder \"" + Path + "\": " + ec.message());
  std::sort(names.begin(), names.end());
  for (const std::string& n : names)
    Walk(Path + "/" + n, Stored.empty() ? n : Stored + "/" + n, Items, Skipped);
}

}  // namespace

std::vector<TAddItem> ListTree(const std::string& Path, const std::string& StoredName,
                               std::vector<std::string>* Skipped) {
  std::error_code ec;
  std::string path = Path, stored = StoredName;
  if (!fs::exists(fs::status(path, ec)) && ToNativePath(Path) != Path) {
    path = ToNativePath(Path);
    stored = SafeRelativePath(StoredName);
  }
  if (!fs::exists(fs::status(path, ec))) throw Exception("File \"" + Path + "\" not found!");
  std::vector<TAddItem> items;
  Walk(path, stored, items, Skipped);
  return items;
}
