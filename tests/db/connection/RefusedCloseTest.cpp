// A disconnect that a dataset refuses: the others close, the first refusal
// reaches the caller and the connection stays open and whole under the dataset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "TestDb.h"
#include "db/connection/MoxAdoDatabase.h"
#include "platform/ado/AdoConsts.h"
#include "platform/rtl/Exceptions.h"

namespace {

using Log = std::vector<std::string>;

class RefusedClose : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDatabase(file);
    db.SetConnectionString(JetString(file));
    db.SetLoginPrompt(false);
    db.OnBeforeDisconnect = [this](TMoxAdoDatabase*) { log.push_back("beforeDisconnect"); };
    db.OnAfterDisconnect = [this](TMoxAdoDatabase*) { log.push_back("afterDisconnect"); };
    db.Open();
  }
  TempDir dir;
  std::string file = dir / "db.mdb";
  Log log;
  TMoxAdoDatabase db;
};

TEST_F(RefusedClose, TheFirstRefusalIsRaisedAfterTheOthersClosed) {
  FakeDataset a(log, "a"), b(log, "b", true), c(log, "c", true), d(log, "d");
  for (FakeDataset* f : {&a, &b, &c, &d}) db.RegisterDataset(f->FName, f);
  std::string tables = db.TableNames().Text();
  std::string properties = db.Properties().Text();
  ASSERT_NE(tables, "");
  try {
    db.Close();
    FAIL() << "a refused close reported success";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "close failed: b");
  }
  EXPECT_EQ(log, (Log{"beforeDisconnect", "close a", "close b", "close c", "close d"}));
  // Still connected, with everything a connection has.
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.State(), adStateOpen);
  EXPECT_EQ(db.DataSource(), file);
  EXPECT_EQ(db.TableNames().Text(), tables);
  EXPECT_EQ(db.Properties().Text(), properties);
  EXPECT_TRUE(TMoxAdoDatabase::IsFileOpen(file));
  EXPECT_FALSE(db.Connection()->Execute("SELECT COUNT(*) FROM Table1")->IsEOF());
  ASSERT_EQ(db.DatasetCount(), 2);
  EXPECT_EQ(db.DatasetName(0), "b");
  EXPECT_EQ(db.DatasetName(1), "c");

  // Once the refusals are over, the same Close completes.
  log.clear();
  b.FFails = c.FFails = false;
  db.Close();
  EXPECT_EQ(log, (Log{"beforeDisconnect", "close b", "close c", "afterDisconnect"}));
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.DatasetCount(), 0);
  EXPECT_FALSE(TMoxAdoDatabase::IsFileOpen(file));
}

TEST_F(RefusedClose, DestroyingTheConnectionClosesItAnyway) {
  FakeDataset stubborn(log, "stubborn", true);
  {
    TMoxAdoDatabase other;
    other.SetConnectionString(JetString(file));
    other.SetLoginPrompt(false);
    other.Open();
    other.RegisterDataset("stubborn", &stubborn);
    other.OnAfterDisconnect = [this](TMoxAdoDatabase*) { log.push_back("afterDisconnect"); };
  }
  EXPECT_EQ(log, (Log{"close stubborn", "afterDisconnect"}));
  db.Close();
  EXPECT_FALSE(TMoxAdoDatabase::IsFileOpen(file)) << "the destroyed connection let go of the file";
}

}  // namespace
