#include "db/connection/detail/OdbcIni.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "TempDir.h"

TEST(OdbcIni, SectionsAndValues) {
  TempDir dir;
  std::ofstream(dir / "odbc.ini") << "# comment\n[ODBC]\nTrace = No\n\n"
                                     "[Sales]\nDriver = SQLite3\n  dbq  =  /data/sales.db \n"
                                     "; note\n[Empty]\nDriver=X\n[broken\nkey=1\n";
  TOdbcIniFile ini;
  ASSERT_TRUE(ini.Load(dir / "odbc.ini"));
  TStringList names;
  ini.ReadSections(names);
  EXPECT_EQ(names.CommaText(), "Sales,Empty");
  EXPECT_EQ(ini.ReadString("sales", "DBQ"), "/data/sales.db");
  EXPECT_EQ(ini.ReadString("Empty", "DBQ"), "");
  EXPECT_EQ(ini.ReadString("Nowhere", "DBQ"), "");
  EXPECT_FALSE(ini.Load(dir / "missing.ini"));
}

TEST(OdbcIni, FileNamesFollowTheEnvironment) {
  setenv("ODBCSYSINI", "/opt/odbc", 1);
  setenv("ODBCINI", "/home/u/my.ini", 1);
  setenv("ODBCINSTINI", "drivers.ini", 1);
  EXPECT_EQ(OdbcSystemIniFile(), "/opt/odbc/odbc.ini");
  EXPECT_EQ(OdbcUserIniFile(), "/home/u/my.ini");
  EXPECT_EQ(OdbcInstIniFile(), "/opt/odbc/drivers.ini");
  setenv("ODBCINSTINI", "/abs/inst.ini", 1);
  EXPECT_EQ(OdbcInstIniFile(), "/abs/inst.ini");
  unsetenv("ODBCSYSINI");
  unsetenv("ODBCINI");
  unsetenv("ODBCINSTINI");
  setenv("HOME", "/home/v", 1);
  EXPECT_EQ(OdbcSystemIniFile(), "/etc/odbc.ini");
  EXPECT_EQ(OdbcUserIniFile(), "/home/v/.odbc.ini");
  EXPECT_EQ(OdbcInstIniFile(), "/etc/odbcinst.ini");
}
