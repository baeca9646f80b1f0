// Opens Table1 of a database the benchmark has just built, through the connection
// and the dataset, as the program does.
#pragma once

#include <string>

#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"

inline void OpenBenchTable(TMoxAdoDatabase& Db, TMoxAdoTable& T, const std::string& Cs) {
  Db.SetLoginPrompt(false);
  Db.SetConnectionString(Cs);
  Db.Open();
  T.SetName("T");
  T.SetDatabase(&Db);
  T.SetTableName("Table1");
  T.Open();
}
