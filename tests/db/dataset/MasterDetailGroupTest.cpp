// A detail showing a record group still shows only its master's rows.
#include "MasterDetailFixture.h"

namespace {

class MasterDetailGroupTest : public MasterDetailTest {
 protected:
  void SetUp() override {
    MasterDetailTest::SetUp();
    if (NotSetUp()) return;
    D->SetMasterSource(&Source);
    D->SetMasterFields("Customer -> Name");
  }
  // Changes Qty of the detail row showing Item: the batch write marks the row affected.
  void Touch(const std::string& Item) {
    ASSERT_TRUE(D->Locate("Item", TVariant(Item), 0)) << Item;
    D->Edit();
    D->FieldByName("Qty")->SetAsInteger(D->FieldByName("Qty")->AsInteger() + 10);
    D->Post();
  }
};

TEST_P(MasterDetailGroupTest, TheFetchedGroupKeepsTheMasterRestriction) {
  D->Open();
  D->SetFilterType(adFilterFetchedRecords);
  EXPECT_EQ(D->FilterType(), adFilterFetchedRecords);
  EXPECT_TRUE(D->Filtered());
  EXPECT_EQ(Items(), (Strings{"ink", "pad", "pen"}));
  EXPECT_EQ(D->RecordCount(), 3);
  // Searches see what the dataset shows, no row of another customer.
  EXPECT_FALSE(D->Locate("Item", TVariant("box"), 0));
  EXPECT_EQ(D->Lookup("Item", TVariant("cap"), "Qty"), TVariant(false));
  EXPECT_TRUE(D->Locate("Item", TVariant("pen"), 0));
  EXPECT_EQ(D->RecNo(), 3);
  EXPECT_EQ(D->Lookup("Item", TVariant("pad"), "Qty").AsInt64(), 3);
  T->Next();
  EXPECT_EQ(Items(), (Strings{"cap"}));
  EXPECT_EQ(D->RecordCount(), 1);
  T->Last();
  EXPECT_EQ(Items(), (Strings{"box"}));
  // Reopening puts the group and the restriction back together.
  D->Close();
  D->Open();
  EXPECT_EQ(D->FilterType(), adFilterFetchedRecords);
  EXPECT_EQ(Items(), (Strings{"box"}));
  T->First();
  EXPECT_EQ(Items(), (Strings{"ink", "pad", "pen"}));
  // Leaving the group leaves the master's restriction alone.
  D->SetFilterType(adFilterNone);
  EXPECT_EQ(Items(), (Strings{"ink", "pad", "pen"}));
}

TEST_P(MasterDetailGroupTest, TheAffectedGroupShowsOnlyTheMastersWrittenRows) {
  Exec("INSERT INTO Lines (Customer, Item, Qty) VALUES ('zed', 'bag', 4)");
  D->SetLockType(adLockBatchOptimistic);
  D->Open();
  Touch("ink");
  T->Last();
  Touch("box");
  T->First();
  D->SetFilterType(adFilterAffectedRecords);
  EXPECT_EQ(Items(), (Strings{"ink"}));
  EXPECT_EQ(D->RecordCount(), 1);
  EXPECT_FALSE(D->Locate("Item", TVariant("box"), 0));
  // The master moving keeps the group: zed's unchanged bag stays out.
  T->Last();
  EXPECT_EQ(Items(), (Strings{"box"}));
  EXPECT_EQ(D->FieldByName("Qty")->AsInteger(), 17);
  T->Next();  // already at the last customer: nothing moves
  T->Prior();
  EXPECT_EQ(D->RecordCount(), 0);  // the hostile name has no lines
  EXPECT_TRUE(D->Eof());
}

TEST_P(MasterDetailGroupTest, SettingTheIndexKeepsTheGroupAndTheRestriction) {
  Exec("CREATE INDEX ByQty ON Lines (Qty DESC)");
  D->SortedBy().Clear();
  D->SetTableType(adCmdTableDirect);
  D->SetLockType(adLockBatchOptimistic);
  D->Open();
  Touch("pen");
  Touch("pad");
  T->Last();
  Touch("box");
  T->First();
  D->SetFilterType(adFilterAffectedRecords);
  D->SetIndexName("ByQty");
  EXPECT_EQ(Items(), (Strings{"pad", "pen"}));  // Qty 13 and 11, descending
  EXPECT_EQ(D->FilterType(), adFilterAffectedRecords);
}

}  // namespace

MOX_BOTH_PROVIDERS(MasterDetailGroupTest);
