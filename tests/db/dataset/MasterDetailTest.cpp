// Master/detail: a detail table follows its master's current row.
#include "MasterDetailFixture.h"

namespace {

// Links a detail table D to a master T through Source and checks which rows D shows while T moves,
// opens and closes. The tests set the master source, then the field pairs, and open D last, so the
// link already holds for the first rows read. After that they move T and compare Items() or
// RecordCount() with what the current customer owns. Other cases look at the parts beneath: the
// pairs parsed from text, the criteria built from them, the parameters of a statement, and the
// links that are refused.
TEST_P(MasterDetailTest, MasterFieldsFormsGivePairs) {
  struct Case {
    const char* Text;
    Strings Detail, Master;
  } Cases[] = {
      {"Customer", {}, {}},  // one name without ";": no pair
      {"Customer;", {"Customer"}, {"Customer"}},
      {"A; B;;C", {"A", "B", "C"}, {"A", "B", "C"}},
      {"Customer -> Name", {"Customer"}, {"Name"}},
      {"Customer -> Customer", {"Customer"}, {"Customer"}},
      {"A -> X\r\nnonsense\r\nB -> Y", {"A", "B"}, {"X", "Y"}},
      {"A;B\r\nC -> D", {"C"}, {"D"}},  // ";" counts only on a single line
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    D->SetMasterFields(C.Text);
    // Called directly, so the pairs can be checked with no master set and D still closed.
    D->ParseMasterFields();
    Strings Detail, Master;
    for (int I = 0; I < D->DetailFieldNames().Count(); ++I)
      Detail.push_back(D->DetailFieldNames()[I]);
    for (int I = 0; I < D->MasterFieldNames().Count(); ++I)
      Master.push_back(D->MasterFieldNames()[I]);
    EXPECT_EQ(Detail, C.Detail);
    EXPECT_EQ(Master, C.Master);
  }
}

TEST_P(MasterDetailTest, TheDetailFollowsItsMastersRow) {
  D->SetMasterSource(&Source);
  D->SetMasterFields("Customer -> Name");
  // The closed master is opened with the detail.
  D->Open();
  EXPECT_TRUE(T->Active());
  EXPECT_EQ(Items(), (Strings{"ink", "pad", "pen"}));
  // The master's order is ann, O'Brien, a name with quotes in it that owns no lines, and last the
  // owner of box.
  T->Next();
  EXPECT_EQ(Items(), (Strings{"cap"}));
  EXPECT_EQ(D->RecordCount(), 1);
  // Key values are quoted, never pasted: this name matches only itself.
  T->Next();
  EXPECT_EQ(D->RecordCount(), 0);
  EXPECT_TRUE(D->Eof());
  T->Last();
  EXPECT_EQ(Items(), (Strings{"box"}));
  T->First();
  // Three rows again after an empty detail and a one-row detail shows that each move replaces the
  // restriction instead of adding to it.
  EXPECT_EQ(D->RecordCount(), 3);
  EXPECT_EQ(D->FieldByName("Item")->AsString(), "ink");
}

TEST_P(MasterDetailTest, TheDetailsOwnFilterStaysInForce) {
  D->SetMasterSource(&Source);
  D->SetMasterFields("Customer -> Name");
  // Drops ann's pen, whose Qty is 1, while the box row passes.
  D->SetFilter("Qty > 1");
  D->SetFiltered(true);
  D->Open();
  EXPECT_EQ(Items(), (Strings{"ink", "pad"}));
  T->Last();
  EXPECT_EQ(Items(), (Strings{"box"}));
  T->First();
  EXPECT_EQ(Items(), (Strings{"ink", "pad"}));
  // Each half has its own parentheses. Without those around the user's text, an OR in it would
  // bind looser than the AND and let rows of other customers in.
  EXPECT_EQ(D->RecordsetFilterText(), "((Customer  = 'ann')) AND (Qty > 1)");
  // Turning the user's filter off keeps the master's restriction.
  D->SetFiltered(false);
  EXPECT_EQ(Items(), (Strings{"ink", "pad", "pen"}));
}

TEST_P(MasterDetailTest, ANameWithoutPairDoesNotRestrict) {
  D->SetMasterSource(&Source);
  D->SetMasterFields("Customer");
  D->Open();
  // All five lines show: ann's three, cap and box.
  EXPECT_EQ(D->RecordCount(), 5);
  // Pairing the name with itself does restrict (the master is asked for the same
  // field name, which Customers lacks: the link fails loudly).
  EXPECT_THROW(D->SetMasterFields("Customer;"), EDatabaseError);
  // The recordset could not be reopened: the dataset is closed, not open on nothing.
  EXPECT_FALSE(D->Active());
}

TEST_P(MasterDetailTest, SettingTheIndexKeepsTheMasterRestriction) {
  Exec("CREATE INDEX ByQty ON Lines (Qty DESC)");
  // With no sort text left, the order seen below can come from the index alone.
  D->SortedBy().Clear();
  D->SetTableType(adCmdTableDirect);
  D->SetMasterSource(&Source);
  D->SetMasterFields("Customer -> Name");
  // Of ann's rows this keeps pad with 3 and pen with 1, and drops ink.
  D->SetFilter("Qty < 5");
  D->SetFiltered(true);
  D->Open();
  D->SetIndexName("ByQty");
  // Only ann's rows, under her own filter, in the index's order.
  EXPECT_EQ(Items(), (Strings{"pad", "pen"}));
  // A refused index keeps the rows as they were.
  EXPECT_THROW(D->SetIndexName("NoSuchIndex"), Exception);
  // The refused name must not replace the index in use, neither in the property nor in the row
  // order.
  EXPECT_EQ(D->IndexName(), "ByQty");
  EXPECT_EQ(Items(), (Strings{"pad", "pen"}));
  D->SetFiltered(false);
  // With the filter off, ByQty would give ink, pad, pen, which is also the order by name. The
  // primary key gives pen first, so the result proves the index changed.
  D->SetIndexName("PrimaryKey");
  EXPECT_EQ(Items(), (Strings{"pen", "ink", "pad"}));
  T->Next();
  EXPECT_EQ(Items(), (Strings{"cap"}));
}

TEST_P(MasterDetailTest, NewDetailRowsTakeTheMastersKeyBeforeOnNewRecord) {
  D->SetMasterSource(&Source);
  D->SetMasterFields("Customer -> Name");
  D->Open();
  GoToCustomer("O'Brien");
  std::string SeenInEvent;
  // The handler reads Customer before anything else has set it, so the key has to be filled in
  // before the event fires.
  D->OnNewRecord = [&](TDataSet* DataSet) {
    SeenInEvent = DataSet->FieldByName("Customer")->AsString();
    DataSet->FieldByName("Qty")->SetAsInteger(9);
  };
  D->Append();
  EXPECT_EQ(SeenInEvent, "O'Brien");
  D->FieldByName("Item")->SetAsString("hat");
  D->Post();
  EXPECT_EQ(Peek("SELECT Customer FROM Lines WHERE Item = 'hat'").AsString(), "O'Brien");
  EXPECT_EQ(Peek("SELECT Qty FROM Lines WHERE Item = 'hat'").AsInteger(), 9);
  // The new row carries the master's key, so it meets the restriction and shows beside cap.
  EXPECT_EQ(Items(), (Strings{"cap", "hat"}));
}

TEST_P(MasterDetailTest, CircularLinksAreRefused) {
  TDataSource DetailSource;
  // Lets D be offered as a master, which is what closes the longer circles below.
  DetailSource.SetDataSet(D.get());
  // A refused link must throw and also leave no master assigned, so the next case starts from the
  // same state.
  auto Check = [](TMoxAdoTable& Table, TDataSource* Src) {
    try {
      Table.SetMasterSource(Src);
      ADD_FAILURE();
    } catch (const EDatabaseError& E) {
      EXPECT_EQ(E.Message(), "Circular links not allowed!");
    }
    EXPECT_EQ(Table.MasterSource(), nullptr);
  };
  Check(*T, &Source);  // its own master
  D->SetMasterSource(&Source);
  Check(*T, &DetailSource);  // through its detail
  // Extends the chain to T, D, Third. Offering Third to T has to be caught by following the
  // masters upwards, not by comparing direct neighbours.
  TMoxAdoTable Third;
  TDataSource ThirdSource;
  ThirdSource.SetDataSet(&Third);
  Third.SetMasterSource(&DetailSource);
  Check(*T, &ThirdSource);  // two steps away
  // Takes Third out of the chain, so the rest concerns D and its master alone.
  Third.SetMasterSource(nullptr);
  // Dropping the master drops the pairs with it.
  D->SetMasterFields("Customer -> Name");
  D->SetMasterSource(nullptr);
  EXPECT_EQ(D->MasterFields(), "");
}

TEST_P(MasterDetailTest, MasterCriteriaQuoteEveryTextValue) {
  Exec(
      "CREATE TABLE Kinds (ID COUNTER PRIMARY KEY, S TEXT(50), N DOUBLE, B YESNO, W DATETIME, "
      "E TEXT(10))");
  // One value of each kind, with E left out so that it is NULL.
  Exec("INSERT INTO Kinds (S, N, B, W) VALUES ('it''s', 2.5, True, #03/04/2021 05:06:07#)");
  TMoxAdoTable Kinds;
  Kinds.SetDatabase(Db.get());
  Kinds.SetTableName("Kinds");
  Kinds.Open();
  TDataSource KindsSource;
  KindsSource.SetDataSet(&Kinds);
  D->SetMasterSource(&KindsSource);
  D->SetMasterFields("S;N;B;W;E");
  D->ParseMasterFields();
  // Text is quoted with inner quotes doubled, numbers and booleans stand bare, and dates go
  // between # signs, month first. The NULL term is written with one space before the equals sign,
  // the others with two.
  EXPECT_EQ(D->BuildMasterCriteria(),
            "(S  = 'it''s') AND (N  = 2.5) AND (B  = True) AND (W  = #03/04/2021 05:06:07#) "
            "AND (E = NULL)");
  D->SetUseBracketSigns(true);
  D->SetMasterFields("Customer -> S");
  D->ParseMasterFields();
  // Brackets go around the detail's field name. The criterion pairs that name with the value of
  // the master's field S.
  EXPECT_EQ(D->BuildMasterCriteria(), "([Customer]  = 'it''s')");
}

TEST_P(MasterDetailTest, AMasterKeyOfAnUnsupportedTypeIsReported) {
  Exec("CREATE TABLE Big (ID COUNTER PRIMARY KEY, K BIGINT)");
  Exec("INSERT INTO Big (K) VALUES (1)");
  TMoxAdoTable Big;
  Big.SetDatabase(Db.get());
  Big.SetTableName("Big");
  TDataSource BigSource;
  BigSource.SetDataSet(&Big);
  D->SetMasterSource(&BigSource);
  D->SetMasterFields("Qty -> K");
  try {
    D->Open();
    ADD_FAILURE();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "Unable to build Master/Detail SQL Relationship!");
  }
  // A detail whose link cannot be built must not stay open showing unrestricted rows.
  EXPECT_FALSE(D->Active());
}

TEST_P(MasterDetailTest, APendingDetailEditIsPostedBeforeTheMasterMoves) {
  D->SetMasterSource(&Source);
  D->SetMasterFields("Customer -> Name");
  D->Open();
  D->Edit();
  D->FieldByName("Qty")->SetAsInteger(42);
  // The move makes D fetch other rows, so the edit has to be posted first or the 42 would be lost.
  T->Next();
  EXPECT_EQ(D->State(), dsBrowse);
  EXPECT_EQ(Peek("SELECT Qty FROM Lines WHERE Item = 'ink'").AsInteger(), 42);
  EXPECT_EQ(Items(), (Strings{"cap"}));
}

TEST_P(MasterDetailTest, ClosingTheMasterLeavesTheDetailOpen) {
  D->SetMasterSource(&Source);
  D->SetMasterFields("Customer -> Name");
  D->Open();
  T->Close();
  EXPECT_TRUE(D->Active());
  // A closed master has no current row to take a key from, so the restriction is dropped until it
  // opens again.
  EXPECT_EQ(D->RecordsetFilterText(), "");
  T->Open();
  EXPECT_EQ(Items(), (Strings{"ink", "pad", "pen"}));
}

TEST_P(MasterDetailTest, AStatementDetailTakesTheMastersValuesAsParameters) {
  TMoxAdoTable Q;
  Q.SetDatabase(Db.get());
  // Switched on before the text is set, so that :Name is turned into a parameter. The count below
  // checks it.
  Q.SetParamCheck(true);
  Q.SQL().SetText("SELECT * FROM Lines WHERE Customer = :Name ORDER BY Item");
  ASSERT_EQ(Q.Params().Count(), 1);
  Q.SetMasterSource(&Source);
  Q.SetMasterFields("Customer -> Name");
  // The master has to be open before GoToCustomer can place it, and Q then takes its first value
  // from that row.
  T->Open();
  GoToCustomer("O'Brien");
  Q.Open();
  EXPECT_EQ(Q.Params()[0]->AsString(), "O'Brien");
  EXPECT_EQ(Q.RecordCount(), 1);
  // Moving the master sets the parameter again and reruns the statement: one row for O'Brien
  // becomes three for ann.
  T->First();
  EXPECT_EQ(Q.Params()[0]->AsString(), "ann");
  EXPECT_EQ(Q.RecordCount(), 3);
  EXPECT_EQ(Q.FieldByName("Item")->AsString(), "ink");
  // The hostile name is a value like any other.
  GoToCustomer("x' OR 'a'='a");
  EXPECT_EQ(Q.RecordCount(), 0);
}

TEST_P(MasterDetailTest, WithoutAutoActivateAClosedMasterRestrictsNothing) {
  D->SetMasterSource(&Source);
  D->SetMasterFields("Customer -> Name");
  // T stays closed when D opens, so there is no key to restrict by and all five rows show.
  D->SetMasterAutoActivate(false);
  D->Open();
  EXPECT_FALSE(T->Active());
  EXPECT_EQ(D->RecordCount(), 5);
  // Opening the master later puts its restriction in force.
  T->Open();
  EXPECT_EQ(Items(), (Strings{"ink", "pad", "pen"}));
}

}  // namespace

// Cases written with TEST_P run once their suite is instantiated. A suite derived from this one
// needs its own line.
MOX_BOTH_PROVIDERS(MasterDetailTest);
