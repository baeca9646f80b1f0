/*
 * Checks what editing does to a dataset: the events it raises and their order, the state it ends
 * in, the stored rows and the row that is current afterwards. The Editing fixture opens three
 * rows, stands on row 2 and records events and states, so a test can compare an operation's trace
 * with the stored result. A parameterized suite then makes an edit, post or delete fail on purpose
 * and checks how the handler's answer routes the failure. The log has to be cleared between setup
 * and operation, or the setup's own entries would be counted.
 */
#include <gtest/gtest.h>

#include "Fixtures.h"

namespace {

using Log = std::vector<std::string>;

class Editing : public ::testing::Test {
 protected:
  void SetUp() override {
    FillNumbered(ds, 3);
    src.SetDataSet(&ds);
    src.OnStateChange = [this](TObject*) { states.push_back(src.State()); };
    ds.Open();
    ds.Next();  // row 2 is current
    RecordEvents(ds);
    // Opening and moving may already have logged entries, so both records are emptied last.
    // Standing on row 2 leaves a neighbour on either side for the insert, delete and move tests.
    ds.Log.clear();
    states.clear();
  }
  // Reads the ID column from the stored rows rather than through the cursor, so it shows storage
  // order and leaves the current row alone.
  std::vector<int> Ids() {
    std::vector<int> r;
    for (const TMemRow& row : ds.Rows()) r.push_back(static_cast<int>(row.Values[0].AsInt64()));
    return r;
  }
  TMemDataSet ds;
  TDataSource src;
  std::vector<TDataSetState> states;
};

TEST_F(Editing, EditAndPostWriteTheRowInOrder) {
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  ds.FieldByName("Name")->SetAsString("changed");
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_EQ(ds.Log, (Log{"BeforeEdit", "InternalEdit", "AfterEdit", "BeforePost", "InternalPost",
                         "AfterPost"}));
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsEdit, dsBrowse}));
  EXPECT_EQ(ds.Rows()[1].Values[1].AsString(), "changed");
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "changed");
  EXPECT_FALSE(ds.Modified());
}

TEST_F(Editing, CancelDropsTheChangeAndRereadsTheRow) {
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("changed");
  EXPECT_EQ(ds.FieldByName("Name")->OldValue().AsString(), "row2");
  ds.Cancel();
  EXPECT_EQ(ds.Log, (Log{"BeforeEdit", "InternalEdit", "AfterEdit", "BeforeCancel",
                         "InternalCancel", "AfterCancel"}));
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "row2");
  EXPECT_EQ(ds.Rows()[1].Values[1].AsString(), "row2");
}

TEST_F(Editing, InsertPutsTheNewRowBeforeTheCurrentOne) {
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
  ds.FieldByName("ID")->SetAsInteger(10);
  ds.Post();
  EXPECT_EQ(ds.Log, (Log{"BeforeInsert", "BeforeScroll", "InternalInitRecord", "InternalInsert",
                         "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost", "InternalPost",
                         "AfterPost"}));
  // The new row takes the place of row 2 and pushes it down, so the order is 1, 10, 2, 3 and Next
  // from 10 arrives at 2.
  EXPECT_EQ(Ids(), (std::vector<int>{1, 10, 2, 3}));
  EXPECT_EQ(CurrentId(ds), 10);
  ds.Next();
  EXPECT_EQ(CurrentId(ds), 2);
}

TEST_F(Editing, AppendAddsAtTheEndAndCancelSendsNothing) {
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(20);
  ds.Cancel();
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
  // Cancelling an insert moves the cursor off the discarded row, so scroll events surround
  // InternalCancel; cancelling an edit, which stays on its row, raises none.
  EXPECT_EQ(ds.Log, (Log{"BeforeInsert", "BeforeScroll", "InternalInitRecord", "InternalInsert",
                         "OnNewRecord", "AfterInsert", "AfterScroll", "BeforeCancel",
                         "BeforeScroll", "InternalCancel", "AfterCancel", "AfterScroll"}));
  EXPECT_EQ(CurrentId(ds), 3);  // the row before the cancelled one
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(20);
  ds.Post();
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 20}));
  EXPECT_EQ(CurrentId(ds), 20);
  // Eof may still be false on the last row until a move fails, so either answer passes: if it is
  // false, MoveBy(1) must move zero rows.
  EXPECT_TRUE(ds.Eof() || ds.MoveBy(1) == 0);
}

TEST_F(Editing, InsertIntoAnEmptyDatasetAndCancel) {
  TMemDataSet empty;
  FillNumbered(empty, 0);
  empty.Open();
  empty.Insert();
  EXPECT_FALSE(empty.IsEmpty());
  empty.Cancel();
  EXPECT_TRUE(empty.IsEmpty());
  empty.Edit();  // an empty dataset edits by inserting
  EXPECT_EQ(empty.State(), dsInsert);
  empty.FieldByName("ID")->SetAsInteger(1);
  empty.Post();
  EXPECT_EQ(empty.RecordCount(), 1);
  EXPECT_EQ(CurrentId(empty), 1);
}

TEST_F(Editing, DeleteMovesToTheNextRowOrThePreviousAtTheEnd) {
  // Starting on row 2 of 1, 2, 3: the first delete lands on 3, the second finds no next row and
  // falls back to 1, the third empties the dataset, and a fourth is an error.
  ds.Delete();
  EXPECT_EQ(ds.Log,
            (Log{"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3}));
  EXPECT_EQ(CurrentId(ds), 3);
  ds.Delete();
  EXPECT_EQ(CurrentId(ds), 1);
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST_F(Editing, DeleteWhileInsertingCancelsTheInsert) {
  ds.Insert();
  ds.Delete();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
}

TEST_F(Editing, MovingAwayPostsAModifiedRowAndCancelsAnUntouchedOne) {
  ds.Edit();
  // Nothing was written since Edit, so the move cancels and the dataset arrives on row 3. The
  // second edit does write, so First() posts it before moving, which is why the value is found at
  // index 2.
  ds.Next();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_NE(std::find(ds.Log.begin(), ds.Log.end(), "InternalCancel"), ds.Log.end());
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("moved away");
  ds.First();
  EXPECT_EQ(ds.Rows()[2].Values[1].AsString(), "moved away");
}

TEST_F(Editing, RefusedWhereTheStateDoesNotAllowIt) {
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  } cases[] = {
      {"post while browsing", [&] { ds.Post(); }, "Dataset not in edit or insert mode"},
      {"write while browsing", [&] { ds.FieldByName("Name")->SetAsString("x"); },
       "Dataset not in edit or insert mode"},
      {"edit read-only", [&] { ds.SetReadOnly(true), ds.Edit(); },
       "Cannot modify a read-only dataset"},
      {"insert read-only", [&] { ds.SetReadOnly(true), ds.Insert(); },
       "Cannot modify a read-only dataset"},
      {"delete read-only", [&] { ds.SetReadOnly(true), ds.Delete(); },
       "Cannot modify a read-only dataset"},
      {"required field left empty",
       [&] {
         ds.SetReadOnly(false);
         ds.Insert();
         ds.Post();
       },
       "Field 'ID' must have a value"},
  };
  // The cases share one dataset and depend on their order: read-only stays set from the third case
  // until the last one turns it off, and the last leaves the dataset in insert state, where the
  // two browsing cases would no longer fail as expected.
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  EXPECT_EQ(ds.State(), dsInsert);  // the refused post leaves the row being inserted
  ds.Cancel();
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
}

TEST_F(Editing, InsertAndAppendRecordPostThroughAddRecord) {
  // The values are matched to columns by position, ID then Name. Row 2 is current, so 30 goes in
  // front of it; 31 goes to the end and stays current.
  ds.InsertRecord({30, "inserted"});
  ds.AppendRecord({31, "appended"});
  EXPECT_EQ(Ids(), (std::vector<int>{1, 30, 2, 3, 31}));
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(CurrentId(ds), 31);
  EXPECT_NE(std::find(ds.Log.begin(), ds.Log.end(), "InternalAddRecord(insert)"), ds.Log.end());
  EXPECT_NE(std::find(ds.Log.begin(), ds.Log.end(), "InternalAddRecord(append)"), ds.Log.end());
}

TEST_F(Editing, FieldValidationSeesTheNewValueAndCanRefuseIt) {
  TField* name = ds.FieldByName("Name");
  std::string seen;
  // The handler runs with the new value visible through the field. Throwing from it makes the
  // write fail and brings back the earlier value, here "good".
  name->OnValidate = [&](TField* f) {
    seen = f->AsString();
    if (seen == "bad") throw EDatabaseError("not allowed");
  };
  ds.Edit();
  name->SetAsString("good");
  EXPECT_EQ(seen, "good");
  EXPECT_THROW(name->SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(name->AsString(), "good");
}

// --- Error events -------------------------------------------------------------------

enum class Op { Edit, Post, Delete };

// One line of the failure table. The action matters only with a handler; without one the failure
// must reach the caller, as it does with daFail.
struct ErrorCase {
  const char* name;
  Op op;
  bool handler;
  TDataAction action;
  const char* outcome;  // "raise", "abort" or "done"
  TDataSetState stateAfter;
  int calls;  // how often the internal operation ran
};

class ErrorEvents : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorEvents, RouteTheFailureByTheHandlersAction) {
  const ErrorCase& c = GetParam();
  TMemDataSet ds;
  FillNumbered(ds, 3);
  ds.Open();
  int events = 0;
  std::string message;
  TDataSetErrorEvent handler = [&](TDataSet*, Exception& e, TDataAction& action) {
    ++events;
    message = e.Message();
    action = c.action;
  };
  const char* internal = nullptr;
  switch (c.op) {
    case Op::Edit:
      // One failure is armed, so the first attempt fails and a retry succeeds.
      ds.FailEdit = 1;
      if (c.handler) ds.OnEditError = handler;
      internal = "InternalEdit";
      break;
    case Op::Post:
      ds.Edit();
      ds.FieldByName("Name")->SetAsString("new");
      ds.FailPost = 1;
      if (c.handler) ds.OnPostError = handler;
      internal = "InternalPost";
      break;
    case Op::Delete:
      ds.FailDelete = 1;
      if (c.handler) ds.OnDeleteError = handler;
      internal = "InternalDelete";
      break;
  }
  ds.Log.clear();
  std::string outcome = "done";
  try {
    switch (c.op) {
      case Op::Edit:
        ds.Edit();
        break;
      case Op::Post:
        ds.Post();
        break;
      case Op::Delete:
        ds.Delete();
        break;
    }
  } catch (const EAbort&) {
    // daAbort reaches the caller as EAbort, and daFail as the provider's own error with its
    // message unchanged.
    outcome = "abort";
  } catch (const EDatabaseError& e) {
    outcome = "raise";
    EXPECT_STREQ(e.what(), "provider refused the change");
  }
  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(ds.State(), c.stateAfter);
  EXPECT_EQ(std::count(ds.Log.begin(), ds.Log.end(), internal), c.calls);
  EXPECT_EQ(events, c.handler ? 1 : 0);
  if (c.handler) {
    EXPECT_EQ(message, "provider refused the change");
  }
}

// A retry runs the internal operation twice, the other outcomes once. A failed edit or delete
// leaves the dataset browsing, but a failed post keeps it in dsEdit, so the changes are not lost
// and can be posted again.
INSTANTIATE_TEST_SUITE_P(
    AllOperations, ErrorEvents,
    ::testing::Values(ErrorCase{"EditNoHandler", Op::Edit, false, daFail, "raise", dsBrowse, 1},
                      ErrorCase{"EditFail", Op::Edit, true, daFail, "raise", dsBrowse, 1},
                      ErrorCase{"EditAbort", Op::Edit, true, daAbort, "abort", dsBrowse, 1},
                      ErrorCase{"EditRetry", Op::Edit, true, daRetry, "done", dsEdit, 2},
                      ErrorCase{"PostNoHandler", Op::Post, false, daFail, "raise", dsEdit, 1},
                      ErrorCase{"PostFail", Op::Post, true, daFail, "raise", dsEdit, 1},
                      ErrorCase{"PostAbort", Op::Post, true, daAbort, "abort", dsEdit, 1},
                      ErrorCase{"PostRetry", Op::Post, true, daRetry, "done", dsBrowse, 2},
                      ErrorCase{"DeleteNoHandler", Op::Delete, false, daFail, "raise", dsBrowse, 1},
                      ErrorCase{"DeleteFail", Op::Delete, true, daFail, "raise", dsBrowse, 1},
                      ErrorCase{"DeleteAbort", Op::Delete, true, daAbort, "abort", dsBrowse, 1},
                      ErrorCase{"DeleteRetry", Op::Delete, true, daRetry, "done", dsBrowse, 2}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

TEST(ErrorEventsScope, ProviderFailuresThatAreNotDatabaseErrorsBypassTheEvent) {
  // A concrete dataset routes its provider's failures to the event itself; the
  // framework must not route them a second time.
  TMemDataSet ds;
  FillNumbered(ds, 1);
  ds.Open();
  int events = 0;
  ds.OnPostError = [&](TDataSet*, Exception&, TDataAction&) { ++events; };
  // Fail supplies the exception for the armed failure. Since it is not an EDatabaseError,
  // OnPostError stays silent and the caller gets it as thrown; the failure is armed once, so the
  // second Post succeeds.
  ds.Fail = [] { throw EOleException("constraint failed", static_cast<int32_t>(0x80004005)); };
  ds.FailPost = 1;
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("x");
  EXPECT_THROW(ds.Post(), EOleException);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Post();
  EXPECT_EQ(ds.Rows()[0].Values[1].AsString(), "x");
}

}  // namespace
