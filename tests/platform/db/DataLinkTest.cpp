/*
 * Checks how dataset events reach bound listeners: through a data source to field links, through a
 * master link to a detail dataset, and to the source's own handlers. The fixture wires a dataset,
 * a source and a link on the Data column; several tests then clear the log, act on the dataset and
 * compare the exact sequence of entries. Later tests build their own objects to cover loops of
 * masters, destruction order, loading, block reads and deleted fields.
 */
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "platform/rtl/Streams.h"

namespace {

using Log = std::vector<std::string>;

// A field data link bound to "Data" that records its four notifications the way
// a data-aware component sees them.
class FieldLink : public ::testing::Test {
 protected:
  void SetUp() override {
    FillNumbered(ds, 3);
    ds.Rows()[0].Values[3] = "blob one";
    src.SetDataSet(&ds);
    link.SetFieldName("Data");
    link.OnDataChange = [this](TObject*) {
      log.push_back("data:" + (link.Field() ? std::to_string(CurrentId(ds)) : std::string("-")));
    };
    link.OnEditingChange = [this](TObject*) {
      log.push_back(std::string("editing:") + (link.Editing() ? "on" : "off"));
    };
    link.OnActiveChange = [this](TObject*) {
      log.push_back(std::string("active:") + (link.Active() ? "on" : "off"));
    };
    link.OnUpdateData = [this](TObject*) { log.push_back("update"); };
    // Connected last, when the handlers are in place. The dataset is still closed, so this logs
    // nothing: the first test opens it without clearing and finds just the two entries of the
    // opening.
    link.SetDataSource(&src);
  }
  TMemDataSet ds;
  TDataSource src;
  TFieldDataLink link;
  Log log;
};

TEST_F(FieldLink, FollowsOpenScrollAndClose) {
  EXPECT_FALSE(link.Active());
  ds.Open();
  EXPECT_EQ(link.Field(), ds.FieldByName("Data"));
  EXPECT_EQ(log, (Log{"data:1", "active:on"}));
  log.clear();
  ds.Next();
  EXPECT_EQ(log, (Log{"data:2"}));
  log.clear();
  ds.Close();
  EXPECT_EQ(link.Field(), nullptr);
  // The dash shows that the field was already dropped when the handler ran, so a handler has to
  // test Field() for null before reading it.
  EXPECT_EQ(log, (Log{"data:-", "active:off"}));
}

TEST_F(FieldLink, ReportsOnlyChangesOfItsOwnField) {
  ds.Open();
  ds.Edit();
  log.clear();
  ds.FieldByName("Name")->SetAsString("other field");
  EXPECT_TRUE(log.empty());
  ds.FieldByName("Data")->SetAsString("new bytes");
  EXPECT_EQ(log, (Log{"data:1"}));
}

TEST_F(FieldLink, WriteBackThroughTheLinkAsABoundComponentDoes) {
  ds.Open();
  log.clear();
  // Edit through the link, load the field from a stream, mark it, post.
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds.State(), dsEdit);
  TMemoryStream archive;
  archive.WriteString("PK\x05\x06 new archive");
  auto* blob = static_cast<TBlobField*>(link.Field());
  blob->LoadFromStream(archive);
  EXPECT_TRUE(blob->Modified());
  link.Modified();
  ds.Post();
  // Edit logs editing:on and data:1, the load logs the second data:1, and Post asks for pending
  // data with update before it leaves edit state and reports editing:off and data:1.
  EXPECT_EQ(log, (Log{"editing:on", "data:1", "data:1", "update", "editing:off", "data:1"}));
  EXPECT_EQ(ds.Rows()[0].Values[3].AsString(), "PK\x05\x06 new archive");
  EXPECT_FALSE(blob->Modified());
}

TEST_F(FieldLink, EditIsRefusedWithoutAutoEditOrOnAReadOnlyField) {
  ds.Open();
  src.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
  // Auto-edit goes back on so that the read-only field is the sole reason for the second refusal.
  src.SetAutoEdit(true);
  link.Field()->SetReadOnly(true);
  EXPECT_FALSE(link.CanModify());
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(FieldLink, MissingFieldLeavesTheLinkWithoutOne) {
  link.SetFieldName("NoSuchColumn");
  ds.Open();
  // A name that matches no column is not an error on opening. The link becomes active with a null
  // field, so Active() alone does not mean that Field() can be used.
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.Field(), nullptr);
}

TEST_F(FieldLink, DisabledControlsHearOneCatchUpEvent) {
  ds.Open();
  log.clear();
  ds.DisableControls();
  ds.Next();
  ds.Next();
  EXPECT_TRUE(log.empty());
  ds.EnableControls();
  // The moves from row 1 to 2 and on to 3 collapse into one entry that carries the final row.
  EXPECT_EQ(log, (Log{"data:3"}));
}

TEST_F(FieldLink, ClosingWhileDisabledDropsTheFieldAtOnce) {
  ds.Open();
  ds.DisableControls();
  ds.Close();
  EXPECT_EQ(link.Field(), nullptr);  // the field object is gone
  ds.Open();
  // Cleared after the reopening, so the entries below come from EnableControls alone; the active
  // change is among them and was held back until then.
  log.clear();
  ds.EnableControls();
  EXPECT_EQ(link.Field(), ds.FieldByName("Data"));
  EXPECT_EQ(log, (Log{"data:1", "active:on"}));
}

TEST_F(FieldLink, DisabledSourceSilencesItsLinks) {
  ds.Open();
  src.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  log.clear();
  ds.Next();
  EXPECT_TRUE(log.empty());
  src.SetEnabled(true);
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(CurrentId(ds), 2);
}

TEST(DataSource, TellsStateAndDataChanges) {
  TMemDataSet ds;
  FillNumbered(ds, 2);
  TDataSource src;
  Log log;
  src.OnStateChange = [&](TObject*) { log.push_back("state"); };
  src.OnDataChange = [&](TObject*, TField* f) {
    log.push_back(f ? "field " + f->FieldName() : std::string("data"));
  };
  src.OnUpdateData = [&](TObject*) { log.push_back("update"); };
  src.SetDataSet(&ds);
  ds.Open();
  EXPECT_EQ(log, (Log{"state", "data"}));
  log.clear();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("x");
  ds.Post();
  EXPECT_EQ(log, (Log{"state", "data", "field Name", "update", "state", "data"}));
}

TEST(DataSource, LinksAreReleasedWhicheverGoesFirst) {
  // Both are on the heap so that the test picks the order: dataset first, then source, with the
  // link outliving both. Each deletion must clear the pointer held by the object next in the
  // chain.
  auto* ds = new TMemDataSet;
  FillNumbered(*ds, 2);
  auto* src = new TDataSource;
  src->SetDataSet(ds);
  TFieldDataLink link;
  link.SetFieldName("ID");
  link.SetDataSource(src);
  ds->Open();
  delete ds;  // the source lets go of it
  EXPECT_EQ(src->DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  delete src;
  EXPECT_EQ(link.DataSource(), nullptr);
}

// A detail dataset following its master through a master link.
class TDetail : public TMemDataSet {
 public:
  TDetail() : Link(this) {}
  // Closes while Link still exists: members are destroyed after this body and before the base
  // class, and inside the base destructor a virtual call no longer reaches this class's overrides.
  ~TDetail() override {
    Destroying();
    Close();
  }
  TDataSource* GetDataSource() const override { return Link.DataSource(); }
  TMasterDataLink Link;
};

TEST(MasterLink, ReportsMasterRowChangesOfItsFields) {
  TMemDataSet master;
  FillNumbered(master, 3);
  TDataSource masterSrc;
  masterSrc.SetDataSet(&master);
  TDetail detail;
  FillNumbered(detail, 1);
  int changes = 0, disables = 0;
  detail.Link.OnMasterChange = [&](TObject*) { ++changes; };
  detail.Link.OnMasterDisable = [&](TObject*) { ++disables; };
  detail.Link.SetFieldNames("ID");
  detail.Link.SetDataSource(&masterSrc);
  detail.Open();
  master.Open();
  ASSERT_EQ(detail.Link.Fields().size(), 1u);
  EXPECT_EQ(detail.Link.Fields()[0], master.FieldByName("ID"));
  int before = changes;
  master.Next();
  EXPECT_EQ(changes, before + 1);
  master.Edit();
  before = changes;
  // Name is not among the link's field names, so the count stands still; ID is, so writing 7
  // raises it before any post.
  master.FieldByName("Name")->SetAsString("not a link field");
  EXPECT_EQ(changes, before);
  master.FieldByName("ID")->SetAsInteger(7);
  EXPECT_EQ(changes, before + 1);
  master.Cancel();
  master.Close();
  EXPECT_GE(disables, 1);
}

TEST(MasterLink, LoopsOfMastersAreRefused) {
  TMemDataSet master;
  FillNumbered(master, 1);
  TDataSource masterSrc;
  masterSrc.SetDataSet(&master);
  TDetail detail;
  FillNumbered(detail, 1);
  detail.Link.SetDataSource(&masterSrc);
  TDataSource detailSrc;
  detailSrc.SetDataSet(&detail);
  // master -> detailSrc would close the loop master -> detail -> master.
  EXPECT_TRUE(master.IsLinkedTo(&detailSrc));
  // The chain from masterSrc ends at master, which follows nothing, so it does not lead back to
  // detail.
  EXPECT_FALSE(detail.IsLinkedTo(&masterSrc));
  // A source may not show a dataset that already follows it.
  TDetail self;
  FillNumbered(self, 1);
  TDataSource selfSrc;
  self.Link.SetDataSource(&selfSrc);
  EXPECT_THROW(selfSrc.SetDataSet(&self), EDatabaseError);
  EXPECT_EQ(selfSrc.DataSet(), nullptr);
}

}  // namespace

namespace {

TEST(DataSetLifecycle, ActiveSetWhileLoadingOpensAtLoaded) {
  TMemDataSet ds;
  FillNumbered(ds, 2);
  ds.BeginLoading();
  // Between BeginLoading and EndLoading the request is kept but not carried out; EndLoading then
  // opens the dataset on row 1.
  ds.SetActive(true);
  EXPECT_FALSE(ds.Active());
  ds.EndLoading();
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(CurrentId(ds), 1);
}

TEST(DataSetLifecycle, BlockReadMovesWithoutTellingControls) {
  TMemDataSet ds;
  FillNumbered(ds, 5);
  TDataSource src;
  src.SetDataSet(&ds);
  int changes = 0;
  src.OnDataChange = [&](TObject*, TField*) { ++changes; };
  ds.Open();
  changes = 0;
  ds.SetBlockReadSize(10);
  EXPECT_EQ(ds.State(), dsBlockRead);
  int seen = 0;
  for (; !ds.Eof(); ds.Next()) ++seen;
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(changes, 0);
  // Zero ends block reading, and the controls, silent during the loop, get at least one event to
  // catch up.
  ds.SetBlockReadSize(0);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_GE(changes, 1);
}

TEST(DataSetLifecycle, AFieldDeletedWhileOpenIsDroppedByItsLinks) {
  TMemDataSet ds;
  FillNumbered(ds, 1);
  // Name and ID are created by hand, so the field objects exist before the open and the link must
  // bind to this very Name object. Deleting it must clear the link's pointer but leave the dataset
  // on row 1.
  TField* name = new TStringField(&ds);
  name->SetFieldName("Name");
  name->SetDataSet(&ds);
  TField* id = new TIntegerField(&ds);
  id->SetFieldName("ID");
  id->SetDataSet(&ds);
  TDataSource src;
  src.SetDataSet(&ds);
  TFieldDataLink link;
  link.SetFieldName("Name");
  link.SetDataSource(&src);
  ds.Open();
  EXPECT_EQ(link.Field(), name);
  delete name;
  EXPECT_EQ(link.Field(), nullptr);
  EXPECT_EQ(CurrentId(ds), 1);
}

}  // namespace
