// The window over rows that another user changes, and over a database that cannot
// hold what a change would make: the user is told, and the views show the row as
// it is stored.
#include <sqlite3.h>

#include "AppTestSupport.h"
#include "db/connection/MoxAdoDatabase.h"
#include "platform/ado/Connection.h"
#include "views/MoxZipListView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

void RawExec(const std::string& File, const std::string& Sql, const std::string& Blob) {
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK);
  sqlite3_busy_timeout(Db, 5000);
  sqlite3_stmt* S = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(Db, Sql.c_str(), -1, &S, nullptr), SQLITE_OK);
  sqlite3_bind_blob64(S, 1, Blob.data(), Blob.size(), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(S), SQLITE_DONE) << sqlite3_errmsg(Db);
  sqlite3_finalize(S);
  sqlite3_close(Db);
}

}  // namespace

TEST_F(WindowTest, AnAddToARowAnotherUserChangedIsRefusedAndTheRowShownAsStored) {
  RawExec(Db(), "UPDATE Table1 SET ZIP = ?1, Files = 'theirs.txt' WHERE ID = 1",
          MakeZip({{"theirs.txt", "t"}}));
  WriteFile(FDir / "mine.txt", "m");
  FUi.AnswerOpen({FDir / "mine.txt"});
  Trigger(FForm->PopupMenu1Items[2]);
  ASSERT_EQ(FUi.Errors.size(), 1u);
  EXPECT_EQ(FUi.Errors.front(), "The row was changed by another user");
  EXPECT_EQ(CurrentZipNames(), (Strings{"theirs.txt"}));
  EXPECT_EQ(ReadRows(Db())[0].Files, "theirs.txt");
  // The next add goes onto the row as it is now, with its list in the same write.
  FUi.Errors.clear();
  FUi.AnswerOpen({FDir / "mine.txt"});
  Trigger(FForm->PopupMenu1Items[2]);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  auto Row = ReadRows(Db())[0];
  EXPECT_EQ(ZipNames(Row.Zip).front(), "theirs.txt");
  EXPECT_EQ(ZipNames(Row.Zip).size(), CurrentZipNames().size());
  EXPECT_EQ(Row.Files.substr(0, 12), "theirs.txt\r\n");
}

TEST_F(WindowTest, AnArchiveTheDatabaseCannotHoldIsRefusedWithItsSize) {
  const auto Before = ReadRows(Db())[0];
  // Room for the folder entries of the file's path, not for the file.
  FForm->MoxAdoDatabase1->Connection()->LimitValueSize(
      static_cast<int64_t>(Before.Zip.size() + 1000));
  std::string Noise(50000, '\0');
  uint32_t X = 3;
  for (char& C : Noise) C = char((X = X * 1103515245 + 12345) >> 24);
  WriteFile(FDir / "big.bin", Noise);
  FUi.AnswerOpen({FDir / "big.bin"});
  Trigger(FForm->PopupMenu1Items[2]);
  ASSERT_EQ(FUi.Errors.size(), 1u);
  EXPECT_NE(FUi.Errors.front().find("is larger than this database can hold in one value"),
            std::string::npos)
      << FUi.Errors.front();
  // The file is not stored (the folder entries its path needs were, each a change
  // of its own); the views show what the row holds.
  const auto After = ReadRows(Db())[0];
  for (const std::string& Name : ZipNames(After.Zip))
    EXPECT_EQ(Name.find("big.bin"), std::string::npos) << Name;
  EXPECT_EQ(ZipNames(After.Zip), CurrentZipNames());
}
