/*
 * Finds the unixODBC configuration files through environment variables with fixed fallbacks, and
 * reads such a file into an ordered list of sections. Load must run before the two read methods,
 * which only search what it kept. Sections and keys stay in file order, and lookups ignore case.
 */
#include "db/connection/detail/OdbcIni.h"

#include <cstdlib>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

std::string EnvOr(const char* Name, const std::string& Default) {
  const char* v = std::getenv(Name);
  // A variable that is set but empty counts as unset.
  return v && *v ? std::string(v) : Default;
}

std::string SystemIniDir() {
  return IncludeTrailingPathDelimiter(EnvOr("ODBCSYSINI", "/etc"));
}

}  // namespace

std::string OdbcSystemIniFile() {
  return SystemIniDir() + "odbc.ini";
}

std::string OdbcUserIniFile() {
  return EnvOr("ODBCINI", IncludeTrailingPathDelimiter(EnvOr("HOME", "/")) + ".odbc.ini");
}

std::string OdbcInstIniFile() {
  std::string name = EnvOr("ODBCINSTINI", "odbcinst.ini");
  // EnvOr turns an empty variable into the default, so name has a first character to test.
  return name.front() == '/' ? name : SystemIniDir() + name;
}

bool TOdbcIniFile::Load(const std::string& FileName) {
  FSections.clear();
  if (!FileExists(FileName)) return false;
  TStringList lines;
  try {
    lines.LoadFromFile(FileName);
  } catch (const Exception&) {
    return false;
  }
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string::npos) continue;
      FSections.push_back({Trim(line.substr(1, close - 1)), {}});
      continue;
    }
    // The first "=" splits the line, so a value may itself contain "=". Lines before the first
    // section header are dropped.
    size_t eq = line.find('=');
    if (eq == std::string::npos || FSections.empty()) continue;
    FSections.back().Keys.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return true;
}

void TOdbcIniFile::ReadSections(TStrings& Names) const {
  for (const Section& s : FSections)
    if (!SameText(s.Name, "ODBC")) Names.Add(s.Name);
}

std::string TOdbcIniFile::ReadString(std::string_view Section, std::string_view Key) const {
  for (const auto& s : FSections) {
    // A section name may occur twice; when the first one lacks the key, the search goes on to the
    // next.
    if (!SameText(s.Name, Section)) continue;
    for (const auto& [k, v] : s.Keys)
      if (SameText(k, Key)) return v;
  }
  return {};
}
