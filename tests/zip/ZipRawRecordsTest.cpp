// Raw records: entries copied out of one archive and added to another come back
// with the very bytes they had (local record, central values but the offset), in
// either save method and on memory and file streams; records whose parts
// disagree are refused with the archive left as it was.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "zip/MoxZip.h"
#include "zip/ZipTestUtil.h"

namespace {

// Entries of every kind a record can be: a stored file with extra fields, a
// comment and a Unix mode; data followed by a signed descriptor; a folder.
std::string SourceArchive() {
  TCraftEntry Plain = UnixEntry("docs/plain.txt", "plain text, stored", 0100640);
  Plain.LocalExtra = std::string("\x55\x54\x05\x00\x01\x10\x20\x30\x40", 9);
  Plain.CentralExtra = std::string("\x55\x54\x05\x00\x01\x10\x20\x30\x40", 9);
  Plain.Comment = "a comment";
  Plain.DosDate = 0x58A16B2D;
  TCraftEntry Described = Stored("docs/described.bin", SampleData(3000, 7));
  Described.Descriptor = true;
  TCraftEntry Folder = UnixEntry("docs/", "", 040750);
  return Craft({Folder, Plain, Described});
}

// The record bytes of entry Index as the archive holds them.
std::string RecordAt(TMoxZip& Zip, int Index) {
  TMemoryStream Out;
  std::string Central;
  Zip.CopyRawRecord(Index, Out, Central);
  return Out.DataString();
}

TCentralDirectoryFile WithoutOffset(TCentralDirectoryFile C) {
  C.RelativeOffsetOfLocalHeader = 0;
  return C;
}

bool SameCentral(const TCentralDirectoryFile& A, const TCentralDirectoryFile& B) {
  TCentralDirectoryFile X = WithoutOffset(A), Y = WithoutOffset(B);
  return X.VersionMadeBy == Y.VersionMadeBy && X.GeneralPurposeBitFlag == Y.GeneralPurposeBitFlag &&
         X.CompressionMethod == Y.CompressionMethod &&
         X.LastModFileTimeDate == Y.LastModFileTimeDate && X.Crc32 == Y.Crc32 &&
         X.CompressedSize == Y.CompressedSize && X.UncompressedSize == Y.UncompressedSize &&
         X.ExternalFileAttributes == Y.ExternalFileAttributes && X.FileName == Y.FileName &&
         X.ExtraField == Y.ExtraField && X.FileComment == Y.FileComment;
}

struct TRawCase {
  const char* Name;
  TZipSaveMethod Method;
  bool OnFile;
};

class RawRecords : public ::testing::TestWithParam<TRawCase> {
 protected:
  // The target archive, on a file or in memory: one entry of its own and an older
  // docs/plain.txt.
  TMoxZip& OpenTarget() {
    std::string Bytes = Craft({Stored("other.txt", "other"), Stored("docs/plain.txt", "older")});
    if (GetParam().OnFile) {
      WriteFileBytes(File, Bytes);
      FileZip.SetSaveMethod(GetParam().Method);
      FileZip.Open(File);
      return FileZip;
    }
    Memory = std::make_unique<TMemZip>(Bytes);
    Memory->Zip.SetSaveMethod(GetParam().Method);
    return Memory->Zip;
  }
  // The target's bytes as they are stored.
  std::string TargetBytes() { return GetParam().OnFile ? ReadFileBytes(File) : Memory->Bytes(); }
  TempDir Dir;
  std::string File = Dir / "target.zip";
  TMoxZip FileZip;
  std::unique_ptr<TMemZip> Memory;
};

TEST_P(RawRecords, AnEntryCopiedOutComesBackByteForByteInPlaceOfItsName) {
  TMemZip Source(SourceArchive());
  TMoxZip& Target = OpenTarget();
  int Changes = 0;
  Target.OnZipChange = [&](TObject*, int Code) { Changes += Code == zcAdded; };
  for (int i = 0; i < Source.Zip.Entries()->Count(); ++i) {
    TMemoryStream Record;
    std::string Central;
    Source.Zip.CopyRawRecord(i, Record, Central);
    Record.SetPosition(0);
    ASSERT_NE(Target.AddRawRecord(Record, Record.Size(), Central), nullptr);
  }
  EXPECT_EQ(Changes, 3);
  // other.txt stays; the older docs/plain.txt gave way to the restored one.
  ASSERT_EQ(Target.Entries()->Count(), 4);
  EXPECT_EQ(Target.Entries()->Items(0)->FileName(), "other.txt");
  for (int i = 0; i < Source.Zip.Entries()->Count(); ++i) {
    const TMoxZipEntriesEntry& From = *Source.Zip.Entries()->Items(i);
    const int At = Target.Entries()->IndexOf(From.FileName());
    ASSERT_GE(At, 0) << From.FileName();
    const TMoxZipEntriesEntry& To = *Target.Entries()->Items(At);
    EXPECT_TRUE(SameCentral(From.CentralHeader, To.CentralHeader)) << From.FileName();
    // What was copied out is the stored bytes themselves, and what came back is that.
    const std::string Stored = Source.Bytes().substr(From.HeaderOffset(), From.LocalRecordSize());
    EXPECT_EQ(RecordAt(Source.Zip, i), Stored) << From.FileName();
    EXPECT_EQ(RecordAt(Target, At), Stored) << From.FileName();
    EXPECT_EQ(To.ModifiedTime(), From.ModifiedTime());
    EXPECT_EQ(To.UnixMode(), From.UnixMode());
  }
  TMemoryStream Data;
  Target.ExtractToStream(Target.Entries()->IndexOf("docs/described.bin"), Data);
  EXPECT_EQ(Data.DataString(), SampleData(3000, 7));
  if (GetParam().OnFile) {
    Target.Close();
    if (HavePeer("unzip")) {
      EXPECT_EQ(Shell("unzip -tqq " + Quote(File)), 0);
    }
    TMoxZip Again;
    Again.Open(File);
    EXPECT_EQ(Again.Entries()->Count(), 4);
    EXPECT_FALSE(Again.EntriesDamaged());
  }
}

TEST_P(RawRecords, RecordsWhosePartsDisagreeAreRefusedAndChangeNothing) {
  TMemZip Source(SourceArchive());
  TMemoryStream Good;
  std::string Central;
  Source.Zip.CopyRawRecord(1, Good, Central);  // docs/plain.txt
  const std::string Record = Good.DataString();
  std::string OtherName = Record;
  OtherName[30 + 5] = 'P';  // "docs/Plain.txt" in the local header only
  std::string NoSignature = Record;
  NoSignature[0] = 'X';
  std::string BadCentral = Central;
  BadCentral[1] = 'X';
  struct {
    const char* Why;
    std::string Record, Central;
  } const Cases[] = {
      {"central record cut short", Record, Central.substr(0, 40)},
      {"central record with trailing bytes", Record, Central + "x"},
      {"no central signature", Record, BadCentral},
      {"no local signature", NoSignature, Central},
      {"local header names another entry", OtherName, Central},
      {"record one byte short", Record.substr(0, Record.size() - 1), Central},
      {"record one byte long", Record + "x", Central},
      {"nothing but a header's start", Record.substr(0, 20), Central},
  };
  TMoxZip& Target = OpenTarget();
  auto Bytes = [&] { return TargetBytes(); };
  const std::string Before = Bytes();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Why);
    TStringStream In(C.Record);
    try {
      Target.AddRawRecord(In, int64_t(C.Record.size()), C.Central);
      ADD_FAILURE() << "accepted";
    } catch (const EZipError& E) {
      EXPECT_EQ(E.Code(), zeDamaged) << E.what();
    }
    EXPECT_EQ(Bytes(), Before);
    EXPECT_EQ(Target.Entries()->Count(), 2);
  }
}

TEST_P(RawRecords, ACancelledAddLeavesTheArchiveAsItWas) {
  TMemZip Source(Craft({Stored("big.bin", SampleData(3 << 20, 3))}));
  TMemoryStream Record;
  std::string Central;
  Source.Zip.CopyRawRecord(0, Record, Central);
  TMoxZip& Target = OpenTarget();
  const std::string Before = TargetBytes();
  Target.OnProgress = [&](TObject*, int64_t Done, int64_t) {
    if (Done > (1 << 20)) Target.Cancel();
  };
  Record.SetPosition(0);
  EXPECT_THROW(Target.AddRawRecord(Record, Record.Size(), Central), EAbort);
  EXPECT_EQ(TargetBytes(), Before);
  EXPECT_EQ(Target.Entries()->Count(), 2);
}

// A record whose local header carries a Zip64 block comes back with that block
// once, and the archive it joins reads soundly; a replaced entry's room is
// counted out of the new archive's size.
TEST_P(RawRecords, AZip64RecordComesBackWithItsBlockOnce) {
  TCraft64Entry Wide{"docs/plain.txt", "escaped sizes"};
  Wide.LocalZip64 = true;
  TMemZip Source(Craft64({Wide}, {}));
  TMemoryStream Record;
  std::string Central;
  Source.Zip.CopyRawRecord(0, Record, Central);
  TMoxZip& Target = OpenTarget();
  Record.SetPosition(0);
  ASSERT_NE(Target.AddRawRecord(Record, Record.Size(), Central), nullptr);
  const std::string Bytes = TargetBytes();
  TMemZip Again(Bytes);
  ASSERT_EQ(Again.Zip.Entries()->Count(), 2);
  EXPECT_FALSE(Again.Zip.EntriesDamaged());
  const int At = Again.Zip.Entries()->IndexOf("docs/plain.txt");
  EXPECT_EQ(Again.Extract(At), "escaped sizes");
  EXPECT_EQ(Again.Zip.Entries()->Items(At)->LocalHeader().ExtraFieldLength, 20);
  if (HavePeer("unzip")) {
    TempDir Out;
    WriteFileBytes(Out / "a.zip", Bytes);
    EXPECT_EQ(Shell("unzip -tqq " + Quote(Out / "a.zip")), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(, RawRecords,
                         ::testing::Values(TRawCase{"FastOnMemory", FastSave, false},
                                           TRawCase{"FastOnFile", FastSave, true},
                                           TRawCase{"RebuildOnMemory", RebuildAll, false},
                                           TRawCase{"RebuildOnFile", RebuildAll, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RawRecordsBatch, RecordsAddedInOneUpdateAreOneChange) {
  TMemZip Source(SourceArchive());
  TMemZip Target(Craft({Stored("other.txt", "other")}));
  std::vector<int> Codes;
  Target.Zip.OnZipChange = [&](TObject*, int Code) { Codes.push_back(Code); };
  Target.Zip.BeginUpdate();
  for (int i = 0; i < Source.Zip.Entries()->Count(); ++i) {
    TMemoryStream Record;
    std::string Central;
    Source.Zip.CopyRawRecord(i, Record, Central);
    Record.SetPosition(0);
    Target.Zip.AddRawRecord(Record, Record.Size(), Central);
  }
  Target.Zip.EndUpdate();
  EXPECT_EQ(Codes, std::vector<int>{zcAdded});
  EXPECT_EQ(Target.Zip.Entries()->Count(), 4);
  EXPECT_EQ(Target.Extract(Target.Zip.Entries()->IndexOf("docs/plain.txt")), "plain text, stored");
}

}  // namespace
