/*
 * Checks that a missing database is created with one row holding an empty archive, and that an
 * existing file is left as it is. Each test works in its own temporary folder and reads the
 * results back from the file, as raw bytes, through ReadRows or over a direct SQLite connection.
 * The last test opens a window on the new file and adds to its archive.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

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
  // An archive without entries or comment is just the end-of-directory record, 22 bytes.
  EXPECT_EQ(Rows[0].Zip.size(), 22u);
  EXPECT_TRUE(ZipNames(Rows[0].Zip).empty());
  EXPECT_FALSE(FileExists(Db + ".new"));

  const std::string Before = ReadFile(Db);
  EXPECT_FALSE(MakeDatabaseIfMissing(Db));
  EXPECT_EQ(ReadFile(Db), Before);

  WriteFile(Dir / "other.mdb", "not a database");
  // This text is no database, so the refusal rests on the file being there, not on what it holds.
  EXPECT_FALSE(MakeDatabaseIfMissing(Dir / "other.mdb"));
  EXPECT_EQ(ReadFile(Dir / "other.mdb"), "not a database");
}

TEST(Mkdb, TheArchiveComesLastAndFreedPagesGoBackToTheFileSystem) {
  TempDir Dir;
  ASSERT_TRUE(MakeDatabaseIfMissing(Dir / "db.mdb"));
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((Dir / "db.mdb").c_str(), &Db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  auto Texts = [&](const char* Sql) {
    std::string Out;
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr);
    while (sqlite3_step(S) == SQLITE_ROW)
      Out += reinterpret_cast<const char*>(sqlite3_column_text(S, 0)) + std::string(" ");
    sqlite3_finalize(S);
    return Out;
  };
  EXPECT_EQ(Texts("SELECT name FROM pragma_table_info('Table1')"), "ID Desc Files ZIP ");
  // Mode 2 is incremental: freed pages leave the file only when incremental_vacuum is run.
  EXPECT_EQ(Texts("PRAGMA auto_vacuum"), "2 ");
  sqlite3_close(Db);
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
