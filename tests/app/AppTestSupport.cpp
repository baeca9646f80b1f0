/*
 * Builds the archives and databases that window tests start from, and reads results back from the
 * database file or from the live form. The fixture writes its rows to the file at Db() and then
 * opens a TForm1 on it, so the file has to exist before the form does. Lookups in the list and
 * tree go through FForm and need an open window. A lookup that finds nothing records a test
 * failure and returns null, which callers have to check.
 */
#include "AppTestSupport.h"

#include <zlib.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <functional>

#include "db/connection/MoxAdoUtils.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/Streams.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"
#include "zip/MoxZip.h"
#include "zip/ZipTestUtil.h"

namespace apptest {

namespace {

// Low byte first, as zip records require: 0x0403 is written as 03 04. Bits above the low sixteen
// are dropped.
void Put16(std::string& S, uint32_t V) {
  S += static_cast<char>(V & 0xFF);
  S += static_cast<char>((V >> 8) & 0xFF);
}
void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

const std::string kProvider = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";

}  // namespace

// Writes each entry twice, as a local header with its data and as a central directory record, then
// joins the two runs and closes them with the end record. Entries are stored uncompressed, which
// is why both size fields hold the same number.
std::string MakeZip(const TEntryList& Entries) {
  std::string Local, Central;
  // Noon on 17 May 2024 in DOS packing. A fixed time makes equal entries give equal bytes.
  const uint32_t DosTime = (12u << 11), DosDate = ((2024u - 1980u) << 9) | (5u << 5) | 17u;
  for (const auto& [Name, Data] : Entries) {
    const bool Folder = !Name.empty() && Name.back() == '/';
    const uint32_t Crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(Data.data()), static_cast<uInt>(Data.size())));
    // Taken before the header is appended, because the central record must point at the header's
    // first byte. A first entry "a.txt" with 3 bytes takes 30 + 5 + 3 = 38 bytes, so the second
    // one starts at 38.
    const uint32_t Offset = static_cast<uint32_t>(Local.size());
    Put32(Local, 0x04034b50);
    Put16(Local, 20);
    Put16(Local, 0);
    Put16(Local, 0);
    Put16(Local, DosTime);
    Put16(Local, DosDate);
    Put32(Local, Crc);
    Put32(Local, static_cast<uint32_t>(Data.size()));
    Put32(Local, static_cast<uint32_t>(Data.size()));
    Put16(Local, static_cast<uint32_t>(Name.size()));
    Put16(Local, 0);
    Local += Name;
    Local += Data;

    Put32(Central, 0x02014b50);
    Put16(Central, 20);
    Put16(Central, 20);
    Put16(Central, 0);
    Put16(Central, 0);
    Put16(Central, DosTime);
    Put16(Central, DosDate);
    Put32(Central, Crc);
    Put32(Central, static_cast<uint32_t>(Data.size()));
    Put32(Central, static_cast<uint32_t>(Data.size()));
    Put16(Central, static_cast<uint32_t>(Name.size()));
    Put16(Central, 0);
    Put16(Central, 0);
    Put16(Central, 0);
    Put16(Central, 0);
    // DOS attributes: directory for a name ending in a slash, archive for the rest.
    Put32(Central, Folder ? 0x10 : 0x20);
    Put32(Central, Offset);
    Central += Name;
  }
  std::string Zip = Local + Central;
  Put32(Zip, 0x06054b50);
  Put16(Zip, 0);
  Put16(Zip, 0);
  Put16(Zip, static_cast<uint32_t>(Entries.size()));
  Put16(Zip, static_cast<uint32_t>(Entries.size()));
  Put32(Zip, static_cast<uint32_t>(Central.size()));
  // The central directory starts right where the local entries end, so their total length is its
  // offset.
  Put32(Zip, static_cast<uint32_t>(Local.size()));
  Put16(Zip, 0);
  return Zip;
}

// The ID in a row is ignored, since the COUNTER column numbers the rows itself. Empty Desc and
// Files are left unset, and ZipNull leaves ZIP unset whatever bytes the row carries.
void MakeDatabase(const std::string& FileName, const std::vector<TRow>& Rows) {
  Ado::Catalog Catalog;
  auto Connection = Catalog.Create(kProvider + QuoteConnectionValue(FileName));
  Connection->Execute(
      "CREATE TABLE Table1 (ID COUNTER, ZIP LONGBINARY, [Desc] TEXT(255), Files MEMO)");
  Ado::Recordset Set;
  Set.Open("Table1", Connection, Ado::adOpenKeyset, Ado::adLockOptimistic, Ado::adCmdTable);
  for (const TRow& R : Rows) {
    Set.AddNew();
    if (!R.ZipNull) Set.Fields()["ZIP"].SetValue(Ado::Variant::FromBytes(R.Zip));
    if (!R.Desc.empty()) Set.Fields()["Desc"].SetValue(R.Desc);
    if (!R.Files.empty()) Set.Fields()["Files"].SetValue(R.Files);
    Set.Update();
  }
  Set.Close();
  Connection->Close();
}

std::vector<TRow> ReadRows(const std::string& FileName) {
  auto Connection = std::make_shared<Ado::Connection>();
  Connection->Open(kProvider + QuoteConnectionValue(FileName));
  Ado::Recordset Set;
  Set.Open("SELECT ID, ZIP, [Desc], Files FROM Table1 ORDER BY ID", Connection, Ado::adOpenStatic,
           Ado::adLockReadOnly, Ado::adCmdText);
  std::vector<TRow> Rows;
  for (; !Set.IsEOF(); Set.MoveNext()) {
    TRow R;
    R.ID = Set.Fields()["ID"].Value().AsInteger();
    Ado::Variant Zip = Set.Fields()["ZIP"].Value();
    R.ZipNull = Zip.IsNullOrEmpty();
    if (!R.ZipNull) R.Zip = Zip.Bytes();
    R.Desc = Set.Fields()["Desc"].Value().AsString();
    R.Files = Set.Fields()["Files"].Value().AsString();
    Rows.push_back(std::move(R));
  }
  Set.Close();
  Connection->Close();
  return Rows;
}

std::vector<std::string> ZipNames(const std::string& ZipBytes) {
  std::vector<std::string> Names;
  TMoxZip Zip;
  auto* Stream = new TMemoryStream;
  Stream->WriteString(ZipBytes);
  Stream->SetPosition(0);
  Zip.Open(Stream);  // frees a stream that holds no archive
  // The stream is already freed on this path, so it must not be touched or deleted here.
  if (!Zip.IsZipFile()) return Names;
  for (int i = 0; i < Zip.Entries()->Count(); ++i)
    Names.push_back(Zip.Entries()->Items(i)->FileName());
  Zip.Close();
  // Only after Close, so that Zip does not hold a deleted stream.
  delete Stream;
  return Names;
}

std::string ReadFile(const std::string& FileName) {
  TFileStream F(FileName, fmOpenRead);
  return F.ReadAll();
}

void WriteFile(const std::string& FileName, const std::string& Data) {
  TFileStream F(FileName, fmCreate);
  F.WriteString(Data);
}

// Text from a generator with a fixed seed, so every run writes the same content for the same size.
void WriteTextFile(const std::string& FileName, size_t Size) {
  std::string Chunk(1 << 20, '\0');
  uint64_t Seed = 0x9E3779B97F4A7C15ull;
  TFileStream F(FileName, fmCreate);
  for (size_t Written = 0; Written < Size;) {
    for (char& C : Chunk) {
      Seed ^= Seed << 13;
      Seed ^= Seed >> 7;
      Seed ^= Seed << 17;
      const unsigned V = unsigned(Seed % 64);
      // Of 64 values, 52 give letters (each letter twice), 10 a space and 2 a line break.
      C = V < 52 ? char('a' + V % 26) : (V < 62 ? ' ' : '\n');
    }
    // The last chunk is cut to fit: 1,500,000 bytes are written as 1,048,576 and then 451,424.
    const size_t N = std::min(Chunk.size(), Size - Written);
    F.Write(Chunk.data(), int64_t(N));
    Written += N;
  }
}

// Polls Done while keeping this thread's event loop running; a plain sleep would hold up the very
// events a test waits for. Done is asked once more when the time is up, and may be called many
// times, so it should have no side effects.
bool SpinUntil(const std::function<bool()>& Done, int Ms) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done()) {
    if (Clock.elapsed() > Ms) return Done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

bool UnzipTests(const std::string& ZipBytes, std::string& Output) {
  Output.clear();
  // Without the unzip program the check passes with empty Output.
  if (!HavePeer("unzip")) return true;
  TempDir Dir;
  WriteFile(Dir / "row.zip", ZipBytes);
  return Shell("unzip -tq " + Quote(Dir / "row.zip"), &Output) == 0;
}

// "docs/subway/" has no folder entry of its own and begins with the same letters as "docs/sub", so
// code that compares prefixes without the slash would mix the two up.
TEntryList SampleEntries() {
  return {{"docs/", ""},
          {"docs/readme.txt", "Read me first.\n"},
          {"docs/sub/", ""},
          {"docs/sub/b.txt", "bbb"},
          {"docs/subway/c.txt", "ccc"},
          {"top.txt", "top level"}};
}

// --- Fixture -------------------------------------------------------------------------------

void WindowTest::SetUp() {
  OpenWindow({TRow{0, MakeZip(SampleEntries()), "sample", "", false}});
}

void WindowTest::TearDown() {
  CloseWindow();
}

void WindowTest::OpenWindow(const std::vector<TRow>& Rows) {
  // The old form goes first, because it was opened on the database that is deleted and made anew
  // next.
  CloseWindow();
  DeleteFile(Db());
  MakeDatabase(Db(), Rows);
  FForm = std::make_unique<TForm1>(FUi, Db());
  FForm->show();
}

void WindowTest::CloseWindow() {
  FForm.reset();
}

std::vector<std::string> WindowTest::ListCaptions() const {
  std::vector<std::string> Captions;
  TListItems* Items = FForm->ListView1->Items();
  for (int i = 0; i < Items->Count(); ++i) Captions.push_back(Items->Item(i)->Caption());
  return Captions;
}

TListItem* WindowTest::ListItem(const std::string& Caption) const {
  TListItems* Items = FForm->ListView1->Items();
  for (int i = 0; i < Items->Count(); ++i)
    if (Items->Item(i)->Caption() == Caption) return Items->Item(i);
  ADD_FAILURE() << "no list item " << Caption;
  return nullptr;
}

void WindowTest::SelectItems(const std::vector<std::string>& Captions) {
  TListItems* Items = FForm->ListView1->Items();
  // Clears the earlier selection, so that exactly the named items end up selected.
  for (int i = 0; i < Items->Count(); ++i) Items->Item(i)->SetSelected(false);
  for (const auto& C : Captions)
    if (TListItem* Item = ListItem(C)) Item->SetSelected(true);
}

// Parents come before their children, with paths joined by slashes. The root node is left out, so
// paths start below it.
std::vector<std::string> WindowTest::TreePaths() const {
  std::vector<std::string> Paths;
  std::function<void(TTreeNode*, const std::string&)> Walk = [&](TTreeNode* N,
                                                                 const std::string& Prefix) {
    for (int i = 0; i < N->Count(); ++i) {
      TTreeNode* C = N->Item(i);
      std::string P = Prefix.empty() ? C->Text() : Prefix + "/" + C->Text();
      Paths.push_back(P);
      Walk(C, P);
    }
  };
  if (TTreeNode* Root = FForm->MoxDbZipTreeView1->Items()->GetFirstNode()) Walk(Root, "");
  return Paths;
}

// Walks down one segment at a time from the root: "docs/sub" looks for "docs" among the root's
// children, then "sub" among that node's. An empty path gives the root itself.
TTreeNode* WindowTest::TreeNode(const std::string& Path) const {
  TTreeNode* N = FForm->MoxDbZipTreeView1->Items()->GetFirstNode();
  std::string Rest = Path;
  while (N && !Rest.empty()) {
    auto Cut = Rest.find('/');
    std::string Segment = Rest.substr(0, Cut);
    Rest = Cut == std::string::npos ? "" : Rest.substr(Cut + 1);
    TTreeNode* Found = nullptr;
    for (int i = 0; i < N->Count(); ++i)
      if (N->Item(i)->Text() == Segment) Found = N->Item(i);
    N = Found;
  }
  if (!N) ADD_FAILURE() << "no tree node " << Path;
  return N;
}

void WindowTest::Trigger(QAction* Action) {
  // A failed ASSERT leaves only this function, so the calling test goes on without the action
  // having run.
  ASSERT_TRUE(Action->isEnabled()) << Action->text().toStdString();
  Action->trigger();
}

void WindowTest::Activate() {
  FForm->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
  EXPECT_TRUE(SpinUntil([&] { return FForm->isActiveWindow(); }, 2000));
}

std::vector<std::string> WindowTest::CurrentZipNames() const {
  // Reads the file over a separate connection, so it sees what was stored and not what the window
  // shows. Only the row with the lowest ID counts.
  auto Rows = ReadRows(Db());
  return Rows.empty() ? std::vector<std::string>{} : ZipNames(Rows[0].Zip);
}

}  // namespace apptest
