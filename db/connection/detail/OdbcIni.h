// The ODBC configuration files of unixODBC, read-only: the machine-wide and the
// per-user data sources (odbc.ini) and the installed drivers (odbcinst.ini). Every
// section but [ODBC] names a data source or a driver.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Strings.h"

// $ODBCSYSINI/odbc.ini, else /etc/odbc.ini.
std::string OdbcSystemIniFile();
// $ODBCINI, else ~/.odbc.ini.
std::string OdbcUserIniFile();
// $ODBCINSTINI (relative names under $ODBCSYSINI or /etc), else odbcinst.ini there.
std::string OdbcInstIniFile();

// One ini file held in memory: sections in file order with their key=value lines.
class TOdbcIniFile {
 public:
  // False (and nothing held) when the file cannot be read.
  bool Load(const std::string& FileName);
  // The section names in file order, [ODBC] left out.
  void ReadSections(TStrings& Names) const;
  // The value of Key in Section (both compared without regard to case), or "".
  std::string ReadString(std::string_view Section, std::string_view Key) const;

 private:
  struct Section {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Keys;
  };
  std::vector<Section> FSections;
};
