// Name conversions shared by the engine and the windows that show its entries.
#include <algorithm>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"

namespace {

void ReplaceAll(std::string& S, const std::string& From, const std::string& To) {
  for (size_t p = S.find(From); p != std::string::npos; p = S.find(From, p + To.size()))
    S.replace(p, From.size(), To);
}

// Deletes everything up to and including the first Sep; false when there is none.
bool CutThrough(std::string& S, const std::string& Sep) {
  size_t p = S.find(Sep);
  if (p == std::string::npos) return false;
  S.erase(0, p + Sep.size());
  return true;
}

std::string WithoutDriveOrShare(std::string s) {
  CutThrough(s, ":/");
  if (CutThrough(s, "//")) {
    // Server and share go: "//srv/share/dir/f" keeps "dir/f".
    if (CutThrough(s, "/")) CutThrough(s, "/");
  }
  // A leading "/" is this platform's drive: no stored name is absolute.
  size_t lead = s.find_first_not_of('/');
  s.erase(0, lead == std::string::npos ? s.size() : lead);
  return s;
}

}  // namespace

std::string ToZipName(const std::string& Name) {
  std::string s = Name;
  std::replace(s.begin(), s.end(), '\\', '/');
  return WithoutDriveOrShare(s);
}

std::string PathToZipName(const std::string& Name) {
  return WithoutDriveOrShare(Name);
}

std::string SafeRelativePath(const std::string& Stored) {
  std::string out, part;
  auto flush = [&] {
    if (part.size() == 2 && part[1] == ':' && out.empty()) part.clear();  // a drive
    if (!part.empty() && part != "." && part != "..") out += (out.empty() ? "" : "/") + part;
    part.clear();
  };
  for (char c : Stored) {
    if (c == '/' || c == '\\')
      flush();
    else
      part += c == '\0' ? '_' : c;
  }
  flush();
  return out;
}

std::string ToDosName(const std::string& Name) {
  std::string s = ToZipName(Name);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

namespace {

std::string DosForm(const std::string& Name) {
  std::string s = Name;
  ReplaceAll(s, "//", "\\");
  std::replace(s.begin(), s.end(), '/', '\\');
  CutThrough(s, ":\\");
  return s;
}

}  // namespace

std::string GetFileName(const std::string& Name) {
  std::string s = DosForm(Name);
  size_t p = s.find_last_of("\\:");
  return p == std::string::npos ? s : s.substr(p + 1);
}

std::string GetFilePath(const std::string& Name) {
  std::string s = DosForm(Name);
  size_t p = s.find_last_of("\\:");
  return p == std::string::npos ? std::string() : s.substr(0, p + 1);
}

void MakeTempFileName(std::string& Name) {
  Name = GetCurrentDir();
  std::string t = CreateTempFile({}, "");
  if (!t.empty()) Name = t;
}
