// Persisted recordset files: saving in both formats and reading back every value,
// format detection, the refusals, the automatic saves and what a failed save
// leaves behind.

#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "Fixture.h"
#include "platform/rtl/AppException.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"

namespace {

// Saves datasets as XML and ADTG files, opens those files through new datasets and compares rows,
// detected formats and raw bytes. A dataset opened on a file writes its posted changes back when
// it is closed or destroyed, or at each post and delete with auto-flush. SaveDemo makes the
// starting file, OpenFile gives the dataset to edit, and Descs looks at the result through a
// second dataset that does not write back. PersistFormatTest runs its cases once for each format,
// while those on PersistTest itself cover detection, damaged files, posting to a URL and a
// connection that goes first.
std::string ReadFile(const std::string& Name) {
  TFileStream F(Name, fmOpenRead);
  return F.ReadAll();
}

void WriteFile(const std::string& Name, const std::string& Bytes) {
  // fmCreate empties a file that already exists, so one name can be written again with other
  // content.
  TFileStream F(Name, fmCreate);
  F.WriteString(Bytes);
}

// Every row of the dataset as text, NULLs marked, from the first row on.
std::vector<std::string> Dump(TMoxAdoTable& D) {
  std::vector<std::string> Rows;
  // Moves the cursor: afterwards D is at Eof with its last row current, so a caller that goes on
  // has to mind its position.
  D.First();
  while (!D.Eof()) {
    std::string Row;
    for (int I = 0; I < D.FieldCount(); ++I) {
      TField* F = D.Fields(I);
      // The mark keeps NULL apart from a value whose text is empty.
      Row += F->FieldName() + "=" + (F->IsNull() ? std::string("<null>") : F->AsString()) + "|";
    }
    Rows.push_back(Row);
    D.Next();
  }
  return Rows;
}

// Names in Dir other than the ones given.
std::vector<std::string> OtherFiles(const std::string& Dir, const std::vector<std::string>& Known) {
  std::vector<std::string> Out;
  for (const TSearchRec& R : FindFiles(Dir, "*", faAnyFile)) {
    // faAnyFile matches directories too, so the entries for the directory itself and its parent
    // have to be skipped.
    if (R.Name == "." || R.Name == "..") continue;
    bool Listed = false;
    for (const std::string& K : Known) Listed |= K == R.Name;
    if (!Listed) Out.push_back(R.Name);
  }
  return Out;
}

}  // namespace

// Adds the table AllTypes, with one filled row, one that is nearly all NULL and one of empty and
// zero values, and the rows r1 to r3 of Table1. Each column type so meets a usual value, a NULL
// and an edge case.
class PersistTest : public DatasetFixture {
 protected:
  void SetUp() override {
    DatasetFixture::SetUp();
    Exec(
        "CREATE TABLE AllTypes (ID COUNTER PRIMARY KEY, B LONGBINARY, S TEXT(50), M MEMO, "
        "D DATETIME, Y YESNO, G GUID, F DOUBLE, C CURRENCY, BY BYTE, SH SHORT, L LONG)");
    // The text holds markup characters, both kinds of quotes, a line break and a letter outside
    // ASCII. An XML file has to escape or encode these to give them back unchanged.
    Exec(
        "INSERT INTO AllTypes (B, S, M, D, Y, G, F, C, BY, SH, L) VALUES (X'00FF0D0A3C26', "
        "'a <b> & \"c\" ''d''', 'line 1' || char(13, 10) || 'line 2 \xC3\xA9', "
        "'2024-02-29 13:45:56', 1, '{00112233-4455-6677-8899-AABBCCDDEEFF}', -1.25e-7, "
        "1234.5678, 255, -32768, 2147483647)");
    Exec("INSERT INTO AllTypes (S) VALUES ('only text')");
    // Empty blob and texts, the zero date, plain zeros and the lowest 32-bit number.
    Exec(
        "INSERT INTO AllTypes (B, S, M, D, Y, G, F, C, BY, SH, L) VALUES (X'', '', '', "
        "'1899-12-30 00:00:00', 0, '{FFEEDDCC-BBAA-9988-7766-554433221100}', 0, 0, 0, 0, "
        "-2147483648)");
    AddRows(3);
  }

  // A dataset on the persisted file Path.
  std::unique_ptr<TMoxAdoTable> OpenFile(const std::string& Path, TMoxAdoDatabase* On = nullptr) {
    // The caller owns the result. Auto-save is left as it is by default, so destroying the dataset
    // with posted changes writes the file.
    auto F = std::make_unique<TMoxAdoTable>();
    F->SetName("F");
    F->SetDatabase(On ? On : Db.get());
    // Makes the table name the path of a file.
    F->SetTableType(adCmdFile);
    F->SetTableName(Path);
    F->Open();
    return F;
  }
  // Saves the table Table1 (rows r1..r3) to Path in Format.
  void SaveDemo(const std::string& Path, TPersistentFormat Format) {
    T->Open();
    if (Format == pfXML)
      T->SaveToXML(Path, true);
    else
      T->SaveToADTG(Path, true);
    // Closing T leaves the file as the thing under test, apart from the table it came from.
    T->Close();
  }
  std::vector<std::string> Descs(const std::string& Path) {
    auto F = OpenFile(Path);
    // Looking at the file must not change it, even while another dataset is still open on it.
    F->SetAutoSavePersistent(false);
    std::vector<std::string> Out;
    for (F->First(); !F->Eof(); F->Next()) Out.push_back(F->FieldByName("Desc")->AsString());
    return Out;
  }
};

// Joins the fixture with a format as parameter, so that each TEST_P case runs against XML and
// against ADTG.
class PersistFormatTest : public PersistTest,
                          public ::testing::WithParamInterface<TPersistentFormat> {
 protected:
  // Dir belongs to the base class, which is constructed first, so it can be used in this
  // initializer.
  std::string Path = Dir / (GetParam() == pfXML ? "data.xml" : "data.adtg");
  void Save(TMoxAdoTable& D, const std::string& To, bool Overwrite = true) {
    if (GetParam() == pfXML)
      D.SaveToXML(To, Overwrite);
    else
      D.SaveToADTG(To, Overwrite);
  }
};

// The function names the runs after the format. Without it they would end in a bare index.
INSTANTIATE_TEST_SUITE_P(Formats, PersistFormatTest, ::testing::Values(pfXML, pfADTG),
                         [](const auto& Info) { return Info.param == pfXML ? "XML" : "ADTG"; });

TEST_P(PersistFormatTest, EveryColumnTypeRoundTripsThroughSaveEditAndResave) {
  T->SetTableName("AllTypes");
  T->Open();
  // The expected text is taken from the database table itself, so the files are measured against
  // the source and not against a list kept by hand.
  std::vector<std::string> Expected = Dump(*T);
  ASSERT_EQ(Expected.size(), 3u);
  Save(*T, Path);
  EXPECT_EQ(TMoxAdoTable::DetectPersistentFormat(Path), GetParam());

  // Through the persistence provider as well as through the database's connection.
  TMoxAdoDatabase Persist;
  Persist.SetLoginPrompt(false);
  Persist.SetConnectionString("Provider=MSPersist");
  Persist.Open();
  // The same file has to open, be editable and give the same rows through either connection.
  for (TMoxAdoDatabase* On : {Db.get(), &Persist}) {
    auto F = OpenFile(Path, On);
    EXPECT_FALSE(F->ReadOnly());
    EXPECT_EQ(Dump(*F), Expected);
  }

  // Edit a BLOB, a memo, a date and a GUID; close saves; the next open shows them.
  auto F = OpenFile(Path);
  F->First();
  F->Edit();
  // The length is given because the leading zero byte would otherwise end the string at once.
  F->FieldByName("B")->SetAsString(std::string("\0\x01\xFE", 3));
  F->FieldByName("M")->SetAsString("");
  F->FieldByName("D")->SetAsDateTime(EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0));
  F->Post();
  F->Next();
  F->Edit();
  F->FieldByName("S")->SetAsString("changed");
  F->Post();
  std::vector<std::string> Edited = Dump(*F);
  // Has to come before the assignment below, which opens the new dataset before it destroys the
  // old one. Otherwise the new one would read the file without the changes.
  F->Close();
  F = OpenFile(Path);
  EXPECT_EQ(Dump(*F), Edited);
  EXPECT_EQ(TMoxAdoTable::DetectPersistentFormat(Path), GetParam()) << "the format is kept";
  // Dump left the cursor on the third row, whose memo was inserted as an empty text. An empty memo
  // reads as NULL.
  EXPECT_TRUE(F->FieldByName("M")->IsNull());

  // Re-saved elsewhere without a change: the same values again.
  std::string Copy = Dir / "copy.file";
  // With overwriting off, the first save works because the file does not exist yet. The second
  // call is refused, and the bytes must stay the same.
  Save(*F, Copy, false);
  std::string Saved = ReadFile(Copy);
  EXPECT_THROW(Save(*F, Copy, false), EDatabaseError) << "an existing file is kept";
  EXPECT_EQ(ReadFile(Copy), Saved);
  F->Close();
  F = OpenFile(Copy);
  EXPECT_EQ(Dump(*F), Edited);
}

TEST_P(PersistFormatTest, TheCurrentRowIsKeptAcrossASave) {
  T->Open();
  // Moves off the first row, so a save that put the cursor back to the start would be noticed.
  T->Next();
  ASSERT_EQ(T->FieldByName("Desc")->AsString(), "r2");
  Save(*T, Path);
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r2");
  // Checks that the cursor itself is still in place, not just the values shown: the row after r2
  // must be r3.
  T->Next();
  EXPECT_EQ(T->FieldByName("Desc")->AsString(), "r3");
}

TEST_P(PersistFormatTest, ClosedAndEmptyDatasetsAreRefused) {
  std::string Kind = GetParam() == pfXML ? "XML" : "ADTG";
  try {
    Save(*T, Path);
    FAIL() << "a closed dataset was saved";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "Cannot save to " + Kind + " while table is not open!");
  }
  T->SetTableName("AllTypes");
  T->SetFiltered(true);
  // The table has three rows, but none match. It is the visible rows that decide whether the
  // dataset counts as empty.
  T->SetFilter("S = 'nothing like this'");
  T->Open();
  try {
    Save(*T, Path);
    FAIL() << "an empty dataset was saved";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "Cannot save to " + Kind + " while table empty!");
  }
  // A refusal must come before the file is created.
  EXPECT_FALSE(FileExists(Path));
}

TEST_P(PersistFormatTest, AutoFlushWritesEveryPostAndDeleteAndAllRowsUnderAFilter) {
  SaveDemo(Path, GetParam());
  auto F = OpenFile(Path);
  F->SetAutoFlushPersistent(true);
  // Hides r1 and r3. The automatic save still has to write them, or a post under a filter would
  // cut the file down to the visible rows.
  F->SetFilter("Desc = 'r2'");
  F->SetFiltered(true);
  ASSERT_EQ(F->FieldByName("Desc")->AsString(), "r2");
  F->Edit();
  F->FieldByName("Desc")->SetAsString("r2 changed");
  F->Post();
  // F is still open here, so the change was written by the post and not by a close.
  EXPECT_EQ(Descs(Path), (std::vector<std::string>{"r1", "r2 changed", "r3"}));
  F->SetFiltered(false);
  // Deletes row by row, each delete saving the file. A save asked for by hand refuses an empty
  // dataset, but the automatic one must write a file without rows, or the last row would come
  // back.
  F->First();
  while (!F->IsEmpty()) F->Delete();
  EXPECT_TRUE(Descs(Path).empty()) << "deleting the last row is saved too";
  EXPECT_EQ(TMoxAdoTable::DetectPersistentFormat(Path), GetParam());
}

TEST_P(PersistFormatTest, AutoSaveWritesChangesOnCloseAndOnDestruction) {
  SaveDemo(Path, GetParam());
  std::string Before = ReadFile(Path);
  auto F = OpenFile(Path);
  F->Edit();
  F->FieldByName("Desc")->SetAsString("first");
  F->Post();
  EXPECT_EQ(ReadFile(Path), Before) << "without auto-flush nothing is written before closing";
  // Auto-save is on by default, so the close writes the file without being asked to.
  F->Close();
  EXPECT_EQ(Descs(Path)[0], "first");

  F->Open();
  F->Last();
  F->Delete();
  // Destroyed while still open, so the delete has to be saved on the way out.
  F.reset();
  EXPECT_EQ(Descs(Path), (std::vector<std::string>{"first", "r2"}));

  F = OpenFile(Path);
  // With both automatic saves off, the posted change is given up at the close and the file keeps
  // "first".
  F->SetAutoSavePersistent(false);
  F->Edit();
  F->FieldByName("Desc")->SetAsString("dropped");
  F->Post();
  F->Close();
  EXPECT_EQ(Descs(Path)[0], "first");
}

TEST_P(PersistFormatTest, AReopenInPlaceSavesPostedChangesFirst) {
  SaveDemo(Path, GetParam());
  auto F = OpenFile(Path);
  F->Edit();
  F->FieldByName("Desc")->SetAsString("kept");
  F->Post();
  F->SetMaxRecords(0);  // reads the rows again from the file
  EXPECT_EQ(F->FieldByName("Desc")->AsString(), "kept");
  // Read through another dataset, so the value is in the file and was not merely kept in memory by
  // F.
  EXPECT_EQ(Descs(Path)[0], "kept");
}

TEST_P(PersistFormatTest, AFailedSaveRaisesKeepsTheOldFileAndRetriesLater) {
  SaveDemo(Path, GetParam());
  std::string Before = ReadFile(Path);
  auto F = OpenFile(Path);
  F->Edit();
  // Far longer than the text it replaces, so the new file cannot fit under the limit set below.
  F->FieldByName("Desc")->SetAsString("x" + std::string(4000, 'y'));
  F->Post();
  {
    // A file of the old size would pass, but not one with 4001 characters in a single field. The
    // limit ends with the block, which lets the later close succeed.
    TFileSizeLimit Full(Before.size() + 100);
    EXPECT_THROW(F->Close(), EDatabaseError);
    EXPECT_TRUE(F->Active()) << "the dataset stays open with its changes";
    try {
      Save(*F, Path);
      FAIL() << "a failed save reported success";
    } catch (const EDatabaseError& E) {
      // rfind with position 0 tests for a prefix. The message has to name the format and the
      // target, while the name of the file that could not be written is left open.
      EXPECT_EQ(
          E.Message().rfind("Cannot save to " + std::string(GetParam() == pfXML ? "XML" : "ADTG") +
                                " file " + Path + ": Cannot write ",
                            0),
          0u)
          << E.Message();
      EXPECT_NE(E.Message().find("File too large"), std::string::npos) << E.Message();
    }
  }
  EXPECT_EQ(ReadFile(Path), Before) << "the only copy was not touched";
  // The database and the data file are the only names expected in the directory.
  EXPECT_EQ(OtherFiles(Dir.Path(), {"db.mdb", ExtractFileName(Path)}), std::vector<std::string>{})
      << "no temporary file is left behind";
  F->Close();  // the changed mark was kept: this save succeeds
  // One x and 4000 times y make 4001.
  EXPECT_EQ(Descs(Path)[0].size(), 4001u);
}

TEST_P(PersistFormatTest, AFailedSaveWhileDestroyedGoesToTheApplication) {
  SaveDemo(Path, GetParam());
  std::string Before = ReadFile(Path);
  std::vector<std::string> Reported;
  // The handler holds a reference to Reported, so the old one is put back before that list goes
  // out of scope.
  auto Old = SetApplicationExceptionHandler(
      [&](const std::exception& E) { Reported.push_back(E.what()); });
  auto F = OpenFile(Path);
  F->Edit();
  F->FieldByName("Desc")->SetAsString(std::string(4000, 'z'));
  F->Post();
  {
    TFileSizeLimit Full(Before.size() + 100);
    // An exception leaving a destructor would end the program, so the failure is passed to the
    // application's handler.
    EXPECT_NO_THROW(F.reset());
  }
  SetApplicationExceptionHandler(Old);
  ASSERT_EQ(Reported.size(), 1u);
  EXPECT_NE(Reported[0].find("Cannot save to"), std::string::npos) << Reported[0];
  // As with a failed close, the old file stays whole. The change itself is gone with the dataset.
  EXPECT_EQ(ReadFile(Path), Before);
}

TEST_F(PersistTest, TheFormatIsTakenFromTheContentThenFromTheExtension) {
  // Content decides wherever the file exists: without the full five-byte ADTG start it counts as
  // XML, so short.adtg with four of those bytes does too. A missing file goes by its extension in
  // any letter case, and XML is the answer for unknown or absent ones.
  struct Case {
    const char* Name;
    const char* Content;  // nullptr: no such file
    TPersistentFormat Expected;
  } Cases[] = {
      {"binary.xml", "\x01\x02TG!rest", pfADTG},
      {"text.adtg", "<xml ", pfXML},
      {"short.adtg", "\x01\x02TG", pfXML},
      {"empty.adtg", "", pfXML},
      {"missing.adtg", nullptr, pfADTG},
      {"MISSING.ADT", nullptr, pfADTG},
      {"missing.xml", nullptr, pfXML},
      {"missing.dat", nullptr, pfXML},
      {"missing", nullptr, pfXML},
  };
  for (const Case& C : Cases) {
    std::string Name = Dir / C.Name;
    if (C.Content) WriteFile(Name, C.Content);
    EXPECT_EQ(TMoxAdoTable::DetectPersistentFormat(Name), C.Expected) << C.Name;
  }
}

TEST_F(PersistTest, AFileOpensUnquotedAndAsItsContentSays) {
  std::string Path = Dir / "rows.xml";  // ADTG content despite its name
  SaveDemo(Path, pfADTG);
  auto F = std::make_unique<TMoxAdoTable>();
  F->SetDatabase(Db.get());
  F->SetTableType(adCmdFile);
  F->SetTableName(Path);
  // Bracket signs are meant for names in SQL. Put around a path they would name a file that does
  // not exist, so the open must leave them out.
  F->SetUseBracketSigns(true);
  F->SetAutoFlushPersistent(true);
  F->Open();
  F->Edit();
  F->FieldByName("Desc")->SetAsString("still binary");
  F->Post();
  // The flush at the post rewrote the file. It has to follow the format found in the content,
  // since going by the extension would have turned it into XML.
  EXPECT_EQ(TMoxAdoTable::DetectPersistentFormat(Path), pfADTG);
  EXPECT_EQ(Descs(Path)[0], "still binary");
}

TEST_F(PersistTest, DamagedFilesFailToOpenClearly) {
  // An empty file, an XML start that breaks off, the ADTG start followed by junk, and text of
  // neither format.
  for (const char* Content : {"", "<xml", "\x01\x02TG!\xFF\xFF\xFF\xFF", "garbage"}) {
    std::string Path = Dir / "bad.file";
    WriteFile(Path, Content);
    auto F = std::make_unique<TMoxAdoTable>();
    F->SetDatabase(Db.get());
    F->SetTableType(adCmdFile);
    F->SetTableName(Path);
    try {
      F->Open();
      FAIL() << "opened " << Content;
    } catch (const Exception& E) {
      // The message must speak of damage, so that the user is not left with a parser's or
      // provider's wording alone.
      EXPECT_NE(E.Message().find("damaged"), std::string::npos) << E.Message();
    }
    EXPECT_FALSE(F->Active());
  }
}

namespace {
// Stands in for an HTTP posting component: records its string properties in the
// order they are set.
class TFakePoster : public TComponent {
 public:
  // Gives back the stored URL, by which a save can tell whether a target was set earlier.
  bool GetStrProp(const std::string& Name, std::string& Value) const override {
    if (Name != "URL") return false;
    Value = Url;
    return true;
  }
  // Names other than these three are refused and not recorded, so Sets lists just the properties
  // that were accepted.
  bool SetStrProp(const std::string& Name, const std::string& Value) override {
    if (Name != "URL" && Name != "XML" && Name != "Activate") return false;
    if (Name == "URL") Url = Value;
    Sets.push_back(Name + "=" + Value);
    return true;
  }
  std::string Url;
  std::vector<std::string> Sets;
};

// Overrides no property access, so it offers no URL and the save through it has to fail.
class TNoUrlPoster : public TComponent {};
}  // namespace

TEST_F(PersistTest, AUrlTargetIsHandedToTheXMLHTTPComponent) {
  AddRows(1);
  T->Open();
  TFakePoster Poster;
  T->SetXMLHTTP(&Poster);
  // The capital letters check that the scheme is recognised in either case. URL and content must
  // both be set before Activate.
  T->SaveToXML("HTTP://example.invalid/post", true);
  ASSERT_EQ(Poster.Sets.size(), 3u);
  EXPECT_EQ(Poster.Sets[0], "URL=HTTP://example.invalid/post");
  EXPECT_EQ(Poster.Sets[1].rfind("XML=<xml", 0), 0u) << Poster.Sets[1].substr(0, 40);
  EXPECT_NE(Poster.Sets[1].find("r1"), std::string::npos);
  EXPECT_EQ(Poster.Sets[2], "Activate=True");

  Poster.Sets.clear();
  // The URL from the first save is still set, so the new target is not passed on and two settings
  // remain: content and activation.
  T->SaveToADTG("shttp://example.invalid/other", false);
  ASSERT_EQ(Poster.Sets.size(), 2u) << "a URL already set is kept";
  EXPECT_EQ(Poster.Url, "HTTP://example.invalid/post");
  EXPECT_EQ(Poster.Sets[0].substr(0, 4), "XML=");
  // "XML=" takes four characters and two bytes of the binary start follow, so TG! begins at index
  // 6.
  EXPECT_EQ(Poster.Sets[0].substr(6, 3), "TG!") << "binary content, as bytes";

  TNoUrlPoster Bad;
  T->SetXMLHTTP(&Bad);
  EXPECT_THROW(T->SaveToXML("http://example.invalid/", true), EDatabaseError);
  {
    // Destroyed at the end of the block while T still refers to it. T has to drop the pointer, or
    // the next save would use a dead object.
    TFakePoster Gone;
    T->SetXMLHTTP(&Gone);
  }
  EXPECT_EQ(T->XMLHTTP(), nullptr) << "a destroyed component is let go of";
  // Without a component the name goes to the recordset's save, which cannot write it.
  EXPECT_THROW(T->SaveToXML("http://example.invalid/x", false), EDatabaseError);
}

TEST_F(PersistTest, ChangesAreSavedWhenTheConnectionGoesFirst) {
  std::string Path = Dir / "rows.adtg";
  SaveDemo(Path, pfADTG);
  auto Persist = std::make_unique<TMoxAdoDatabase>();
  Persist->SetLoginPrompt(false);
  Persist->SetConnectionString("Provider=MSPersist");
  Persist->Open();
  auto F = OpenFile(Path, Persist.get());
  F->Edit();
  F->FieldByName("Desc")->SetAsString("saved by the close");
  F->Post();
  // Destroying the connection closes F, and that close has to save the posted change while the
  // rows can still be read.
  Persist.reset();
  EXPECT_FALSE(F->Active());
  EXPECT_EQ(Descs(Path)[0], "saved by the close");
}
