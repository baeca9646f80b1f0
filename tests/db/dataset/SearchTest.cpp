// Search texts reach the criteria only as literals: for each hostile or unusual
// text, Filter, Locate and Lookup find exactly the rows a plain comparison of the
// stored texts finds.
#include <algorithm>
#include <set>
#include <tuple>

#include "Fixture.h"
#include "db/dataset/MoxAdoCriteria.h"

namespace {

// Inserts every stored name as a row of Table1, then runs each search text on both providers and
// compares the dataset's answer with one worked out in C++ over the same names. Row IDs tie the
// two together: they follow the order of insertion from 1, so a name's ID is its index in Stored()
// plus one. Expected() computes the wanted IDs and Shown() reads those the dataset shows. Fold
// lowers only ASCII A to Z, so ü and Ü stay different even where case is ignored.
std::string Fold(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
  return S;
}

const std::string LongText(10000, 'q');

// Names stored in the Files column (one row each) and searched for.
const std::vector<std::string>& Stored() {
  // Several names are neighbours that only a pattern would confuse: 100%.txt beside 1000.txt,
  // a_b.txt beside axb.txt, [x].txt beside x.txt. A text taken as a pattern would find both of a
  // pair.
  static const std::vector<std::string> S = {
      "plain.txt",  "x' OR 'a'='a", "it's.doc",     "100%.txt",   "1000.txt",  "a_b.txt",
      "axb.txt",    "star*.txt",    "starry.txt",   "what?.txt",  "what!.txt", "[x].txt",
      "x.txt",      "back\\slash",  "back/slash",   "  padded  ", "padded",    "Grüße.txt",
      "GRÜSSE.txt", "PLAIN.TXT",    "#12/31/2020#", "\"quoted\"", LongText,    LongText + "z",
  };
  return S;
}

class SearchTest : public DatasetFixture,
                   public ::testing::WithParamInterface<std::tuple<TProvider, std::string>> {
 protected:
  TProvider Provider() const override { return std::get<0>(GetParam()); }
  const std::string& Text() const { return std::get<1>(GetParam()); }
  void SetUp() override {
    DatasetFixture::SetUp();
    // A return inside the base SetUp does not leave this one, so it has to ask before it touches
    // Direct.
    if (NotSetUp()) return;
    Direct->BeginTrans();
    for (const std::string& S : Stored()) {
      std::string Q;
      for (char C : S) Q += C == '\'' ? std::string("''") : std::string(1, C);
      // The cut is made on the escaped text and would break the literal if it fell between two
      // doubled quotes. Only the q names, which have no quote, are longer than 200.
      Exec("INSERT INTO Table1 (Files, [Desc]) VALUES ('" + Q + "', '" + Q.substr(0, 200) + "')");
    }
    Direct->CommitTrans();
    T->Open();
  }
  // Moves the cursor to the end. A row shown twice would vanish in the set, which is why the
  // filter test compares RecordCount as well.
  std::set<int> Shown() {
    std::set<int> Ids;
    for (T->First(); !T->Eof(); T->Next()) Ids.insert(T->FieldByName("ID")->AsInteger());
    return Ids;
  }
  // Ids of the rows whose stored text passes Test.
  template <class Fn>
  std::set<int> Expected(Fn Test) {
    std::set<int> Ids;
    for (size_t I = 0; I < Stored().size(); ++I)
      if (Test(Stored()[I])) Ids.insert(static_cast<int>(I) + 1);
    return Ids;
  }
};

}  // namespace

TEST_P(SearchTest, FilterFindsExactlyTheNamesContainingTheText) {
  const std::string& Text = this->Text();
  T->SetFilter(ContainsCriteria("Files", Text));
  T->SetFiltered(true);
  // PLAIN.txt, for example, wants IDs 1 and 20, plain.txt and PLAIN.TXT.
  std::set<int> Want =
      Expected([&](const std::string& S) { return Fold(S).find(Fold(Text)) != std::string::npos; });
  EXPECT_EQ(Shown(), Want);
  EXPECT_EQ(T->RecordCount(), static_cast<int>(Want.size()));
  T->SetFiltered(false);
  T->SetFilter("");
  EXPECT_EQ(T->RecordCount(), static_cast<int>(Stored().size()));
}

TEST_P(SearchTest, LocateAndLookupFindExactlyTheEqualAndPrefixedNames) {
  const std::string& Text = this->Text();
  // A set is ordered, so its first element is the lowest matching ID; -1 stands for no match, as
  // IDs start at 1.
  auto First = [](const std::set<int>& S) { return S.empty() ? -1 : *S.begin(); };
  struct Mode {
    TLocateOptions Options;
    std::function<bool(const std::string&)> Test;
  } Modes[] = {
      {0, [&](const std::string& S) { return S == Text; }},
      {loCaseInsensitive, [&](const std::string& S) { return Fold(S) == Fold(Text); }},
      {loPartialKey, [&](const std::string& S) { return S.rfind(Text, 0) == 0; }},
      {loPartialKey | loCaseInsensitive,
       [&](const std::string& S) { return Fold(S).rfind(Fold(Text), 0) == 0; }},
  };
  for (const Mode& M : Modes) {
    int Want = First(Expected(M.Test));
    // Starting from the last row shows both outcomes: a match must be the first one in the table,
    // and a failed search must leave the cursor here.
    T->Last();
    bool Found = T->Locate("Files", TVariant(Text), M.Options);
    EXPECT_EQ(Found, Want > 0) << "options " << M.Options;
    if (Found) {
      EXPECT_EQ(T->FieldByName("ID")->AsInteger(), Want) << "options " << M.Options;
      EXPECT_EQ(T->RecNo(), Want);
    } else {
      EXPECT_EQ(T->RecNo(), static_cast<int>(Stored().size()));  // not moved
    }
  }
  int Want = First(Expected([&](const std::string& S) { return S == Text; }));
  TVariant V = T->Lookup("Files", TVariant(Text), "ID");
  // Without a match Lookup answers the variant false, not null.
  if (Want < 0)
    EXPECT_EQ(V, TVariant(false));
  else
    EXPECT_EQ(V.AsInt64(), Want);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SearchTest,
    ::testing::Combine(::testing::Values(TProvider::Sqlite, TProvider::Postgres),
                       ::testing::Values("plain", "PLAIN.txt", "x' OR 'a'='a", "' OR ''='", "'",
                                         "it's", "100%", "%", "a_b", "_", "star*", "*", "what?",
                                         "?", "[x]", "[", "]", "back\\slash", "\\", "  padded  ",
                                         " padded", "padded ", "Grüße", "ü", "#12/31/2020#",
                                         "\"quoted\"", LongText, LongText + "z", "no such name")),
    // Names from the text's letters and digits, short, made unique by the index.
    [](const ::testing::TestParamInfo<std::tuple<TProvider, std::string>>& I) {
      // Texts such as % and * leave no letter or digit at all, and then only the index tells their
      // names apart.
      std::string Name = std::get<0>(I.param) == TProvider::Sqlite ? "Sqlite_" : "Postgres_";
      for (char C : std::get<1>(I.param).substr(0, 16))
        if (IsAsciiAlphaNumeric(C)) Name += C;
      return Name + "_" + std::to_string(I.index);
    });
