#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "platform/rtl/FileUtils.h"
#include "tools/mkdb/MakeDatabase.h"
#include "zip/MoxZip.h"

namespace {

using namespace apptest;

TEST(Mkdb, MakesTableOneWithOneEmptyArchiveAndNeverTouchesAnExistingFile) {
  TempDir Dir;
  const std::string Db = Dir / "db.mdb";
  ASSERT_TRUE(MakeDatabaseIfMissing(Db));
  auto Rows = ReadRows(Db);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Zip, EmptyArchive());
  EXPECT_EQ(Rows[0].Zip.size(), 22u);
  EXPECT_TRUE(ZipNames(Rows[0].Zip).empty());
  EXPECT_FALSE(FileExists(Db + ".new"));

  const std::string Before = ReadFile(Db);
  EXPECT_FALSE(MakeDatabaseIfMissing(Db));
  EXPECT_EQ(ReadFile(Db), Before);

  WriteFile(Dir / "other.mdb", "not a database");
  EXPECT_FALSE(MakeDatabaseIfMissing(Dir / "other.mdb"));
  EXPECT_EQ(ReadFile(Dir / "other.mdb"), "not a database");
}

TEST(Mkdb, AFirstStartCanAddToTheEmptyArchive) {
  TempDir Dir;
  ASSERT_TRUE(MakeDatabaseIfMissing(Dir / "db.mdb"));
  TScriptedUi Ui;
  TForm1 Form(Ui, Dir / "db.mdb");
  EXPECT_TRUE(Ui.Errors.empty()) << Ui.Errors.front();
  WriteFile(Dir / "hello.txt", "hello");
  Ui.AnswerOpen({Dir / "hello.txt"});
  Form.PopupMenu1Items[2]->trigger();
  EXPECT_TRUE(Ui.Errors.empty()) << (Ui.Errors.empty() ? "" : Ui.Errors.front());
  auto Rows = ReadRows(Dir / "db.mdb");
  ASSERT_EQ(Rows.size(), 1u);
  // Added into the folder shown (the root) under its own name.
  auto Names = ZipNames(Rows[0].Zip);
  EXPECT_EQ(Names, (std::vector<std::string>{"hello.txt"}));
  EXPECT_EQ(Rows[0].Files, "hello.txt\r\n");
}

}  // namespace
