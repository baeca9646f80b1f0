/*
 * Judges names by their text alone, without looking at the file system.
 */
#include "app/SafeNames.h"

#include <cctype>

bool IsSafeStoredName(const std::string& StoredName) {
  if (StoredName.empty() || StoredName.find('\0') != std::string::npos) return false;
  if (StoredName[0] == '/' || StoredName[0] == '\\') return false;
  if (StoredName.size() >= 2 && StoredName[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(StoredName[0])))
    return false;
  std::string::size_type Start = 0;
  // Only a whole segment counts: "a/..b" passes as "a" and "..b", then Start becomes 6, past the
  // size 5, and the loop ends.
  while (Start <= StoredName.size()) {
    auto End = StoredName.find_first_of("/\\", Start);
    if (End == std::string::npos) End = StoredName.size();
    if (StoredName.compare(Start, End - Start, "..") == 0) return false;
    Start = End + 1;
  }
  return true;
}

bool IsPlainFileName(const std::string& Name) {
  // The length 3 keeps the NUL in the set.
  return !Name.empty() && Name != "." && Name != ".." &&
         Name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}
