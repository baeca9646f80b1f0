// The archive component bound to Table1 of a database file, as the window binds
// it: the row's archive, written back with its file list in one post.
#pragma once

#include <string>

#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/db/DataSource.h"

// The connection string of File: a database file, or a connection string already
// (a store on the test server).
inline std::string ArchiveConnectionString(const std::string& File) {
  return File.find("Provider=") != std::string::npos
             ? File
             : "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + File;
}

// A new database (see ArchiveConnectionString) with an empty Table1 as new
// databases lay it out (ZIP last).
inline void CreateArchiveDatabase(const std::string& File) {
  Ado::Catalog Cat;
  auto C = Cat.Create(ArchiveConnectionString(File));
  C->Execute(
      "CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, [Desc] TEXT(255), Files MEMO, ZIP "
      "LONGBINARY)");
  C->Close();
}

struct TBoundTable {
  // File: a database file, or a connection string (a store on the test server).
  explicit TBoundTable(const std::string& File) {
    Db.SetLoginPrompt(false);
    Db.SetConnectionString(ArchiveConnectionString(File));
    Table.SetDatabase(&Db);
    Table.SetTableName("Table1");
    Source.SetDataSet(&Table);
    Zip.SetDataSource(&Source);
    Zip.SetDataField("ZIP");
    Zip.SetFileListField("Files");
    Zip.SetAutoPost(true);
    Db.Open();
    Table.Open();
  }
  ~TBoundTable() {
    Zip.SetDataSource(nullptr);
    Table.Close();
    Db.Close();
  }
  TMoxZipEntriesEntry* AddText(const std::string& Name, const std::string& Data) {
    TStringStream In(Data);
    return Zip.AddStream(Name, 0x20, In, EncodeDateTime(2024, 1, 2, 3, 4, 6, 0));
  }

  TMoxAdoDatabase Db;
  TMoxAdoTable Table;
  TDataSource Source;
  TMoxDbZip Zip;
};
