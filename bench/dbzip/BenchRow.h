// What the row benchmarks share: the archive component bound to a database's
// Table1 as the window binds it, and the median of several timings.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/db/DataSource.h"

struct TBound {
  explicit TBound(const std::string& File) {
    Db.SetLoginPrompt(false);
    Db.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + File);
    Table.SetDatabase(&Db);
    Table.SetTableName("Table1");
    Source.SetDataSet(&Table);
    Zip.SetDataSource(&Source);
    Zip.SetDataField("ZIP");
    Db.Open();
    Table.Open();
  }
  ~TBound() {
    Zip.SetDataSource(nullptr);
    Table.Close();
    Db.Close();
  }
  TMoxAdoDatabase Db;
  TMoxAdoTable Table;
  TDataSource Source;
  TMoxDbZip Zip;
};

// Median of Runs timings of F, in seconds.
template <class Fn>
double MedianOf(int Runs, Fn&& F) {
  std::vector<double> Times;
  for (int I = 0; I < Runs; ++I) {
    auto T0 = std::chrono::steady_clock::now();
    F();
    Times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count());
  }
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}
