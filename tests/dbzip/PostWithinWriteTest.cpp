// What a post's streamed content may run inside the row's write: statements on
// the same connection that commit with the row, or roll back with it when either
// fails. The history of a row's archive relies on nothing else.
#include <gtest/gtest.h>

#include "SqliteFile.h"
#include "TempDir.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/db/BlobContent.h"
#include "platform/db/DataSource.h"

namespace {

class PostWithinWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    Ado::Catalog Cat;
    auto C = Cat.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + File);
    C->Execute("CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, ZIP LONGBINARY)");
    C->Execute("CREATE TABLE Log (Line TEXT(50))");
    C->Execute("INSERT INTO Table1 (ZIP) VALUES ('old')");
    C->Close();
    Db.SetLoginPrompt(false);
    Db.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + File);
    Table.SetDatabase(&Db);
    Table.SetTableName("Table1");
    Db.Open();
    Table.Open();
  }
  // Posts "new" into the row with Also run inside the write.
  void PostWith(std::function<void()> Also) {
    Table.Edit();
    auto Content = std::make_shared<TStringStream>("new");
    Table.SetBlobContent(Table.FieldByName("ZIP"), {Content, nullptr, nullptr, std::move(Also)});
    Table.Post();
  }
  void Log(const std::string& Line) {
    Db.Connection()->Execute("INSERT INTO Log (Line) VALUES ('" + Line + "')");
  }

  TempDir Dir;
  std::string File = Dir / "db.mdb";
  TMoxAdoDatabase Db;
  TMoxAdoTable Table;
};

TEST_F(PostWithinWrite, WhatItWritesCommitsWithTheRow) {
  int Calls = 0;
  PostWith([&] {
    ++Calls;
    Log("kept");
  });
  EXPECT_EQ(Calls, 1);
  TSqliteFile Raw(File);
  EXPECT_EQ(Raw.Value("SELECT ZIP FROM Table1"), "new");
  EXPECT_EQ(Raw.Value("SELECT group_concat(Line) FROM Log"), "kept");
}

TEST_F(PostWithinWrite, AFailureOnEitherSideLeavesNeither) {
  // What runs inside fails after writing: the row keeps its old value.
  EXPECT_THROW(PostWith([&] {
                 Log("lost");
                 throw EDatabaseError("refused");
               }),
               EDatabaseError);
  Table.Cancel();
  EXPECT_EQ(TSqliteFile(File).Value("SELECT ZIP FROM Table1"), "old");
  EXPECT_EQ(TSqliteFile(File).Value("SELECT COUNT(*) FROM Log"), "0");

  // The row fails: another user changed it since it was read.
  TField* Zip = Table.FieldByName("ZIP");
  std::unique_ptr<TStream> Read(Table.CreateBlobStream(Zip, bmRead));
  EXPECT_EQ(Read->ReadAll(), "old");
  if (auto* Blob = dynamic_cast<TBlobStream*>(Read.get())) Blob->Release();
  TSqliteFile(File).Exec("UPDATE Table1 SET ZIP = 'theirs'");
  Table.Edit();
  Table.SetBlobContent(
      Zip, {std::make_shared<TStringStream>("new"), Read.get(), nullptr, [&] { Log("lost"); }});
  EXPECT_THROW(Table.Post(), ERowChanged);
  Table.Cancel();
  EXPECT_EQ(TSqliteFile(File).Value("SELECT ZIP FROM Table1"), "theirs");
  EXPECT_EQ(TSqliteFile(File).Value("SELECT COUNT(*) FROM Log"), "0");
}

}  // namespace
