#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "TempDir.h"
#include "TestDb.h"
#include "db/connection/MoxAdoApi.h"
#include "db/connection/MoxAdoDatabase.h"
#include "platform/ado/Providers.h"
#include "platform/rtl/Exceptions.h"

namespace {
std::string MessageOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "(no error)";
}
}  // namespace

TEST(ConnectionSettings, DefaultsOfAFreshComponent) {
  TMoxAdoDatabase db;
  EXPECT_EQ(db.ComponentVersion(), "2.10");
  db.SetComponentVersion("9");
  EXPECT_EQ(db.ComponentVersion(), "2.10");
  EXPECT_EQ(db.CommandTimeout(), 30);
  EXPECT_EQ(db.ConnectionTimeout(), 15);
  EXPECT_EQ(db.CursorLocation(), adUseClient);
  EXPECT_EQ(db.Mode(), adModeReadWrite);
  EXPECT_EQ(db.IsolationLevel(), adXactCursorStability);
  EXPECT_EQ(db.State(), adStateClosed);
  EXPECT_EQ(db.LocaleID(), "1033");
  EXPECT_EQ(db.LocaleName(), "General");
  EXPECT_EQ(db.Version(), "2.8");
  EXPECT_TRUE(db.SaveUserName());
  EXPECT_TRUE(db.TrackTransactions());
  EXPECT_TRUE(db.UseOLEDBDialog());
  EXPECT_FALSE(db.LoginPrompt());
  EXPECT_FALSE(db.ReadOnly());
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.ConnectionString(), "");
  EXPECT_EQ(db.SchemaNames().Count(), 46);
  EXPECT_EQ(db.SchemaNames()[10], "ReferentialContraints");
  EXPECT_EQ(db.SchemaNames()[45], "Sets");
  // Enumerated providers first, the persistence provider last.
  const TStringList& ids = db.ProviderProgIDs();
  ASSERT_GE(ids.Count(), 2);
  EXPECT_EQ(ids[0], "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(ids[ids.Count() - 1], "MSPersist");
  EXPECT_EQ(db.ProviderDescriptions()[ids.Count() - 1], "Microsoft OLE DB Persistence Provider");
  EXPECT_EQ(db.ProviderNames().Count(), ids.Count());
}

TEST(ConnectionSettings, GuardsRefuseChangesWhileConnected) {
  TempDir dir;
  MakeDatabase(dir / "db.mdb");
  TMoxAdoDatabase db;
  db.SetConnectionString(JetString(dir / "db.mdb"));
  db.Open();
  ASSERT_TRUE(db.Connected());
  const std::string before = db.ConnectionString();
  const struct {
    const char* message;
    std::function<void()> set;
  } cases[] = {
      {"Cannot set Attributes property when Database is connected!",
       [&] { db.SetConnectionAttributes(adXactCommitRetaining); }},
      {"Cannot set CommandTimeout property when Database is connected!",
       [&] { db.SetCommandTimeout(5); }},
      {"Cannot set ConnectionTimeout property when Database is connected!",
       [&] { db.SetConnectionTimeout(5); }},
      {"Cannot set CursorLocation property when Database is connected!",
       [&] { db.SetCursorLocation(adUseServer); }},
      {"Cannot set Database/ConnectionString property when Database is connected!",
       [&] { db.SetConnectionString("Provider=X"); }},
      {"Cannot set Database/ConnectionString property when Database is connected!",
       [&] { db.SetDatabase("Provider=X"); }},
      {"Cannot set ConnectionFile property when Database is connected!",
       [&] { db.SetConnectionFile(dir / "x.udl"); }},
      {"Cannot set DatabasePassword property when Database is connected!",
       [&] { db.SetDatabasePassword("pw"); }},
      {"Cannot set DataSource property when Database is connected!",
       [&] { db.SetDataSource("other.mdb"); }},
      {"Cannot set ExtendedProperties property when Database is connected!",
       [&] { db.SetExtendedProperties("x"); }},
      {"Cannot set LocaleID property when Database is connected!", [&] { db.SetLocaleID("1036"); }},
      {"Cannot set Username property when Database is connected!", [&] { db.SetUserName("u"); }},
      {"Cannot set Password property when Database is connected!", [&] { db.SetPassword("p"); }},
      {"Cannot set \"Persist Security Info\" property when Database is connected!",
       [&] { db.SetSaveSecurity(true); }},
      {"Cannot set SystemDatabase property when Database is connected!",
       [&] { db.SetSystemDatabase("system.mdw"); }},
      {"Cannot set Provider property when Database is connected!",
       [&] { db.SetProvider("MSPersist"); }},
      {"Cannot set ProviderName property when Database is connected!",
       [&] { db.SetProviderName("Microsoft OLE DB Persistence Provider"); }},
      {"Cannot set OpenMode property when Database is connected!",
       [&] { db.SetMode(adModeWrite); }},
      {"Cannot set ReadOnly property when Database is connected!", [&] { db.SetReadOnly(true); }},
      {"Cannot set TrackTransactions property when Database is connected!",
       [&] { db.SetTrackTransactions(false); }},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.set), c.message);
  EXPECT_EQ(db.ConnectionString(), before);
  EXPECT_EQ(db.CommandTimeout(), 30);
  EXPECT_EQ(db.LocaleID(), "1033");
  EXPECT_EQ(db.Mode(), adModeReadWrite);
  EXPECT_FALSE(db.ReadOnly());
  EXPECT_FALSE(db.SaveSecurity());
  EXPECT_TRUE(db.TrackTransactions());
  EXPECT_EQ(db.UserName(), "");
  // Unguarded settings still change.
  db.SetLoginPrompt(true);
  db.SetSaveUserName(false);
  EXPECT_TRUE(db.LoginPrompt());
  // IsolationLevel is the other way round.
  db.SetIsolationLevel(adXactSerializable);
  EXPECT_EQ(db.IsolationLevel(), adXactSerializable);
  db.Close();
  EXPECT_EQ(MessageOf([&] { db.SetIsolationLevel(adXactReadCommitted); }),
            "Cannot set IsolationLevel property when Database is NOT connected!");
  EXPECT_EQ(db.IsolationLevel(), adXactReadCommitted);  // stored first, applied at connect
  db.BeginLoading();
  db.SetIsolationLevel(adXactChaos);  // while loading: neither refused nor put
  db.EndLoading();
  EXPECT_EQ(db.IsolationLevel(), adXactChaos);
}

TEST(ConnectionSettings, ConnectionStringMirrorsItsItems) {
  const struct {
    const char* text;
    const char* rebuilt;
    const char* dataSource;
    TOpenMode mode;
    bool readOnly;
  } cases[] = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"a;b.mdb\";Mode=Read",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"a;b.mdb\";Mode=Read", "a;b.mdb", adModeRead,
       true},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb", "db.mdb", adModeReadWrite, false},
      // An empty piece no longer ends the parse: Mode=Read still applies.
      {"Provider=Microsoft.Jet.OLEDB.4.0;;Data Source=db.mdb;Mode=READ",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Mode=READ", "db.mdb", adModeRead, true},
      {"Provider=Microsoft.Jet.OLEDB.4.0;junk;Data Source=x",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x", "x", adModeReadWrite, false},
      {"Data Source=x;Mode=Read", "", "x", adModeRead, true},  // no provider: empty
      {"Provider=Microsoft.Jet.OLEDB.4.0;Mode=3", "Provider=Microsoft.Jet.OLEDB.4.0;Mode=3", "",
       adModeUnknown, false},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Mode=Share Deny Read|Share Deny Write",
       "Provider=Microsoft.Jet.OLEDB.4.0;Mode=Share Deny Read|Share Deny Write", "",
       adModeShareExclusive, false},
  };
  for (const auto& c : cases) {
    TMoxAdoDatabase db;
    db.SetConnectionString(c.text);
    EXPECT_EQ(db.ConnectionString(), c.rebuilt) << c.text;
    EXPECT_EQ(db.Database(), c.rebuilt) << c.text;
    EXPECT_EQ(db.DataSource(), c.dataSource) << c.text;
    EXPECT_EQ(db.Mode(), c.mode) << c.text;
    EXPECT_EQ(db.ReadOnly(), c.readOnly) << c.text;
  }
}

TEST(ConnectionSettings, ItemsCopiedIntoProperties) {
  TMoxAdoDatabase db;
  db.SetConnectionString(
      "Provider=Microsoft.Jet.OLEDB.4.0;User ID=\"ann\";Password=\"se;cret\";"
      "Jet OLEDB:Database Password=dbpw;Locale Identifier=\"1036\";Persist Security Info=TRUE;"
      "Jet OLEDB:System database=sys.mdw;Extended Properties=ext;Data Source=db.mdb");
  EXPECT_EQ(db.Provider(), "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(db.ProviderName(), db.ProviderDescriptions()[0]);
  EXPECT_EQ(db.UserName(), "ann");
  EXPECT_EQ(db.Password(), "se;cret");
  EXPECT_EQ(db.DatabasePassword(), "dbpw");
  EXPECT_EQ(db.LocaleID(), "1036");
  EXPECT_EQ(db.LocaleName(), "French");
  EXPECT_TRUE(db.SaveSecurity());
  EXPECT_EQ(db.ExtendedProperties(), "ext");
  // The system database is taken over and leaves the string.
  EXPECT_EQ(db.SystemDatabase(), "sys.mdw");
  EXPECT_EQ(db.ConnectionString().find("System database"), std::string::npos);
  // A non-numeric locale is taken over without validation and names nothing.
  db.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Locale Identifier=abc");
  EXPECT_EQ(db.LocaleID(), "abc");
  EXPECT_EQ(db.LocaleName(), "");
}

TEST(ConnectionSettings, ItemSettersQuoteValuesThatWouldAddItems) {
  TMoxAdoDatabase db;
  db.SetProvider("Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(db.ConnectionString(), "Provider=Microsoft.Jet.OLEDB.4.0");
  db.SetDataSource("my;Mode=Read.mdb");
  EXPECT_EQ(db.ConnectionString(),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"my;Mode=Read.mdb\"");
  TMoxAdoDatabase other;
  other.SetConnectionString(db.ConnectionString());
  EXPECT_EQ(other.DataSource(), "my;Mode=Read.mdb");
  EXPECT_EQ(other.Mode(), adModeReadWrite);
  EXPECT_EQ(other.ConnectionItems().Count(), 2);

  db.SetDataSource("plain.mdb");  // replaces the item in place
  db.SetDatabasePassword("pw");
  EXPECT_EQ(
      db.ConnectionString(),
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=plain.mdb;Jet OLEDB:Database Password=pw");
  db.SetDatabasePassword("");
  db.SetDataSource("");
  EXPECT_EQ(db.ConnectionString(), "Provider=Microsoft.Jet.OLEDB.4.0");
  db.SetProvider("");  // removes the item; without a provider the string is empty
  EXPECT_EQ(db.ConnectionString(), "");
  db.SetProvider("");  // no item left: an empty one is added
  EXPECT_EQ(db.ConnectionItems().Text(), "Provider=\r\n");

  // While loading the setters only store.
  TMoxAdoDatabase loading;
  loading.BeginLoading();
  loading.SetDataSource("x.mdb");
  loading.SetProvider("Microsoft.Jet.OLEDB.4.0");
  loading.EndLoading();
  EXPECT_EQ(loading.ConnectionString(), "");
  EXPECT_EQ(loading.DataSource(), "x.mdb");
}

TEST(ConnectionSettings, ProviderNamesAndTheDotOneRule) {
  SetMoxAdoProviderSource([] {
    return std::vector<TMoxAdoProviderRow>{
        {"Versioned.Provider", "Versioned.Provider.1", "Versioned"},
        {"Plain.Provider", "Plain.Provider", "Plain"}};
  });
  TMoxAdoDatabase db;
  SetMoxAdoProviderSource(nullptr);
  ASSERT_EQ(db.ProviderProgIDs().Count(), 3);

  db.SetConnectionString("Provider=Versioned.Provider;Data Source=x");
  EXPECT_EQ(db.Provider(), "Versioned.Provider.1");
  EXPECT_EQ(db.ProviderName(), "Versioned");
  EXPECT_EQ(db.ConnectionString(), "Provider=Versioned.Provider;Data Source=x");

  db.SetConnectionString("Provider=Plain.Provider");
  EXPECT_EQ(db.Provider(), "Plain.Provider");
  EXPECT_EQ(db.ProviderName(), "Plain");
  db.SetConnectionString("Provider=Unknown.Thing");
  EXPECT_EQ(db.ProviderName(), "");

  db.SetProviderName("Microsoft OLE DB Persistence Provider");
  EXPECT_EQ(db.Provider(), "MSPersist");
  EXPECT_EQ(db.ConnectionString(), "Provider=MSPersist");
  db.SetProviderName("No such description");  // changes nothing
  EXPECT_EQ(db.Provider(), "MSPersist");
  db.SetProvider("Plain.Provider");
  EXPECT_EQ(db.ProviderName(), "Plain");
}

TEST(ConnectionSettings, LocaleIdentifiersAreValidated) {
  TMoxAdoDatabase db;
  for (const char* bad : {"abc", "-1", "", "10 33", "1.5"}) {
    EXPECT_EQ(MessageOf([&] { db.SetLocaleID(bad); }), "Invalid Locale Identifier") << bad;
    EXPECT_EQ(db.LocaleID(), "1033");
  }
  db.SetLocaleID("1041");
  EXPECT_EQ(db.LocaleName(), "Japanese");
  db.SetLocaleID("4242");
  EXPECT_EQ(db.LocaleName(), "");
  db.SetLocaleName("General");  // read-only in effect
  EXPECT_EQ(db.LocaleID(), "4242");
}

TEST(ConnectionSettings, ReadOnlyFollowsMode) {
  TMoxAdoDatabase db;
  db.SetMode(adModeRead);
  EXPECT_TRUE(db.ReadOnly());
  db.SetReadOnly(false);
  EXPECT_EQ(db.Mode(), adModeReadWrite);
  db.SetMode(adModeShareDenyNone);
  db.SetReadOnly(false);
  EXPECT_EQ(db.Mode(), adModeShareDenyNone);
  db.SetReadOnly(true);
  EXPECT_EQ(db.Mode(), adModeRead);
  EXPECT_TRUE(db.ReadOnly());
}

TEST(ConnectionSettings, EnumerationsMapToServiceValues) {
  TIsolationLevel level = adXactChaos;
  EXPECT_TRUE(FromAdoValue(256, level));
  EXPECT_EQ(level, adXactReadUncommitted);
  EXPECT_TRUE(FromAdoValue(4096, level));
  EXPECT_EQ(level, adXactCursorStability);
  EXPECT_TRUE(FromAdoValue(1048576, level));
  EXPECT_EQ(level, adXactSerializable);
  EXPECT_FALSE(FromAdoValue(7, level));
  EXPECT_EQ(level, adXactSerializable);
  TCursorLocations loc = adUseNone;
  EXPECT_TRUE(FromAdoValue(3, loc));
  EXPECT_EQ(loc, adUseClient);
  EXPECT_EQ(AdoValue(adUseClientBatch), 3);
  EXPECT_EQ(AdoValue(adModeRecursive), 4194304);
  EXPECT_EQ(AdoValue(adXactSyncPhaseOne), 1048576);
  EXPECT_EQ(ModeFromWord("ReadWrite|Share Deny Write"), adModeShareDenyWrite);
  EXPECT_EQ(ModeFromWord("1"), adModeUnknown);
}

TEST(ConnectionSettings, ConnectionFiles) {
  TempDir dir;
  TMoxAdoDatabase db;
  db.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=old.mdb");
  db.SetConnectionFile(dir / "missing.udl");  // nothing changes, nothing raised
  EXPECT_EQ(db.ConnectionFile(), "");
  EXPECT_EQ(db.DataSource(), "old.mdb");

  std::ofstream(dir / "broken.udl") << "no header here\n";
  EXPECT_NE(MessageOf([&] { db.SetConnectionFile(dir / "broken.udl"); }), "(no error)");
  EXPECT_EQ(db.ConnectionFile(), "");
  EXPECT_EQ(db.ConnectionString(), "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=old.mdb");

  Ado::WriteDataLinkFile(dir / "good.udl",
                         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=new.mdb;Mode=Read");
  db.SetConnectionFile(dir / "good.udl");
  EXPECT_EQ(db.ConnectionFile(), dir / "good.udl");
  EXPECT_EQ(db.DataSource(), "new.mdb");
  EXPECT_TRUE(db.ReadOnly());
  EXPECT_EQ(db.ConnectionFileItems().Count(), 3);
  db.SetConnectionFile("");
  EXPECT_EQ(db.ConnectionFile(), "");
  EXPECT_EQ(db.DataSource(), "new.mdb");
}

TEST(ConnectionSettings, TheDemoFormsStoredSettingsLoad) {
  const std::string stored =
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist Security Info=False";
  TMoxAdoDatabase db;
  db.BeginLoading();
  db.SetConnectionString(stored);
  db.SetDatabase(stored);
  db.SetDataSource("db.mdb");
  db.SetProvider("Microsoft.Jet.OLEDB.4.0");
  db.SetProviderName("Microsoft Jet 4.0 OLE DB Provider");
  db.SetVersion("2.8");
  db.SetLocaleID("1033");
  db.SetLocaleName("General");
  db.SetMode(adModeReadWrite);
  db.SetIsolationLevel(adXactCursorStability);
  db.SetCursorLocation(adUseClient);
  db.SetCommandTimeout(30);
  db.SetConnectionTimeout(15);
  db.SetLoginPrompt(false);
  db.SetConnected(false);
  db.EndLoading();
  EXPECT_EQ(db.ConnectionString(), stored);
  EXPECT_EQ(db.DataSource(), "db.mdb");
  EXPECT_EQ(db.Provider(), "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(db.ProviderName(), "Microsoft Jet 4.0 OLE DB Provider");
  EXPECT_FALSE(db.SaveSecurity());
  EXPECT_FALSE(db.Connected());
}
