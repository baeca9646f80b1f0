// A disconnect whose automatic save of a persisted file fails: the failure
// reaches the caller, the other datasets close, and the changes are saved by a
// later disconnect.
#include <memory>
#include <vector>

#include "Fixture.h"
#include "platform/rtl/FileUtils.h"

namespace {

class DisconnectSaveTest : public DatasetTest {
 protected:
  std::unique_ptr<TMoxAdoTable> Table(const char* Name) {
    auto D = std::make_unique<TMoxAdoTable>();
    D->SetName(Name);
    D->SetDatabase(Db.get());
    D->SetTableName("Table1");
    return D;
  }
};

TEST_P(DisconnectSaveTest, AFailedAutomaticSaveStopsTheDisconnectAndIsReported) {
  AddRows(2);
  std::string Folder = Dir / "files";
  std::string Path = Folder + "/rows.xml";
  ASSERT_TRUE(ForceDirectories(Folder));
  T->Open();
  T->SaveToXML(Path, true);
  auto F = std::make_unique<TMoxAdoTable>();
  F->SetName("F");
  F->SetDatabase(Db.get());
  F->SetTableType(adCmdFile);
  F->SetTableName(Path);
  F->Open();
  auto Later = Table("Later");
  Later->Open();
  F->Edit();
  F->FieldByName("Desc")->SetAsString("changed");
  F->Post();
  // The file's folder goes away: the save on closing cannot write.
  ASSERT_TRUE(DeleteFile(Path));
  ASSERT_TRUE(RemoveDir(Folder));

  try {
    Db->Close();
    FAIL() << "the failed save was silent";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message().rfind("Cannot save to XML file " + Path + ": ", 0), 0u) << E.Message();
  }
  EXPECT_FALSE(T->Active());
  EXPECT_FALSE(Later->Active()) << "datasets after the refusing one are closed too";
  EXPECT_TRUE(F->Active());
  EXPECT_EQ(F->FieldByName("Desc")->AsString(), "changed");
  EXPECT_TRUE(Db->Connected()) << "the refusing dataset still has its connection";
  EXPECT_EQ(Db->DatasetCount(), 1);

  // With its folder back, the next disconnect saves the change and completes.
  ASSERT_TRUE(ForceDirectories(Folder));
  Db->Close();
  EXPECT_FALSE(Db->Connected());
  EXPECT_FALSE(F->Active());
  ASSERT_TRUE(FileExists(Path));
  Db->Open();
  F->Open();
  EXPECT_EQ(F->FieldByName("Desc")->AsString(), "changed");
}

}  // namespace

MOX_BOTH_PROVIDERS(DisconnectSaveTest);
