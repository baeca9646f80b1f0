// Zip64: values that do not fit the classic fields, read from the Zip64 blocks of
// central and local headers, wide data descriptors and the Zip64 end record, and
// written there only when a value needs it, so that classic archives keep their
// bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "TempDir.h"
#include "ZipTestUtil.h"
#include "zip/detail/ZipInternal.h"
#include "zip/detail/ZipTail.h"

namespace {

// The fixed time stamp keeps the clock out of the archive. The source stream is local, so it is
// gone once the entry is returned.
TMoxZipEntriesEntry* AddText(TMoxZip& Zip, const std::string& Name, const std::string& Text) {
  TStringStream s(Text);
  return Zip.AddStream(Name, 0x20, s, EncodeDateTime(2024, 5, 6, 7, 8, 10, 0));
}

// testzip answers the name of the first bad member or None, so status 0 means that each member was
// read and matched its CRC. The trailing space lets a quoted path be appended.
const char* PyTest =
    "python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
    "sys.exit(1 if z.testzip() is not None else 0)\" ";

// The engine's own reading of Bytes: every entry's name and data.
std::vector<std::pair<std::string, std::string>> ReadBack(const std::string& Bytes) {
  // ASSERT macros need a void function, so a failed open is reported by EXPECT and answered with
  // an empty list. Callers therefore assert the size before they index into it.
  std::vector<std::pair<std::string, std::string>> out;
  TMemZip z(Bytes);
  EXPECT_TRUE(z.Zip.IsZipFile());
  if (!z.Zip.IsZipFile()) return out;
  // This flag is set when entries had to be found by scanning, so a false value here shows that
  // the central directory itself was read.
  EXPECT_FALSE(z.Zip.EntriesDamaged());
  for (int i = 0; i < z.Zip.Entries()->Count(); ++i)
    out.push_back({z.Zip.Entries()->Items(i)->FileName(), z.Extract(i)});
  return out;
}

// The end record and its locator must both be present. This is a plain byte search, so entry data
// holding these signatures would count too.
bool HasZip64EndRecord(const std::string& Bytes) {
  return Bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos &&
         Bytes.find(std::string("PK\x06\x07", 4)) != std::string::npos;
}

// Whether any central record of Bytes carries a Zip64 block.
bool CentralZip64Block(const std::string& Bytes) {
  // Little-endian 16-bit read. The casts to uint8_t keep bytes above 0x7F from being
  // sign-extended.
  auto u16 = [&](size_t At) { return uint32_t(uint8_t(Bytes[At])) | uint8_t(Bytes[At + 1]) << 8; };
  for (size_t at = Bytes.find(std::string("PK\x01\x02", 4)); at != std::string::npos;
       at = Bytes.find(std::string("PK\x01\x02", 4), at + 4)) {
    // A central record has 46 fixed bytes, with the name length at 28 and the extra length at 30.
    // The extra field starts after the name.
    const size_t extra = at + 46 + u16(at + 28), end = extra + u16(at + 30);
    // Each block is a 2-byte ID, a 2-byte length and that many bytes, so the step is 4 plus the
    // length. The bound keeps a cut-off block header from being read.
    for (size_t b = extra; b + 4 <= end; b += 4 + u16(b + 2))
      if (u16(b) == 1) return true;
  }
  return false;
}

// Says which central fields of the second entry are written as escapes. Name becomes the suffix of
// the test's name, which may hold only letters, digits and underscores.
struct TEscapes {
  const char* Name;
  bool Size, Packed, Offset;
};

class ZipZip64Escapes : public testing::TestWithParam<TEscapes> {};

}  // namespace

// The block holds only the escaped values, in the order size, packed size, offset. For
// "size_offset" it is 3000 then 44, so a reader that expected a fixed slot for each value would
// take the wrong one.
TEST_P(ZipZip64Escapes, CentralValuesComeFromTheBlockInTheirOrder) {
  const TEscapes& e = GetParam();
  TCraft64Entry first{"first.txt", "alpha"}, second{"second.txt", SampleData(3000, 2)};
  second.EscapeSize = e.Size;
  second.EscapePacked = e.Packed;
  second.EscapeOffset = e.Offset;
  // The false leaves out the Zip64 end record, so the escapes can be resolved only from the
  // central record's own block.
  const std::string bytes = Craft64({first, second}, {false});
  TMemZip z(bytes);
  ASSERT_TRUE(z.Zip.IsZipFile());
  ASSERT_EQ(z.Zip.Entries()->Count(), 2);
  auto* s = z.Zip.Entries()->Items(1);
  EXPECT_EQ(s->UnpackedSize(), 3000u);
  EXPECT_EQ(s->PackedSize(), 3000u);
  // The first local record comes before it: 30 header bytes, 9 of name and 5 of data, 44 in all.
  EXPECT_EQ(s->HeaderOffset(), 30u + 9 + 5);
  EXPECT_EQ(z.Extract(1), SampleData(3000, 2));
  EXPECT_EQ(s->LocalRecordSize(), 30u + 10 + 3000);
  // Rewritten, the record needs no Zip64 block any more: it has none.
  z.Zip.Remove(0);
  // With the first entry gone the second one starts at offset 0, and its sizes are 3000, so no
  // value needs an escape.
  EXPECT_FALSE(CentralZip64Block(z.Bytes()));
  auto back = ReadBack(z.Bytes());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0].second == SampleData(3000, 2));
}

INSTANTIATE_TEST_SUITE_P(Combinations, ZipZip64Escapes,
                         testing::Values(TEscapes{"size", true, false, false},
                                         TEscapes{"packed", false, true, false},
                                         TEscapes{"offset", false, false, true},
                                         TEscapes{"sizes", true, true, false},
                                         TEscapes{"size_offset", true, false, true},
                                         TEscapes{"packed_offset", false, true, true},
                                         TEscapes{"all", true, true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Entry a has escaped sizes with the true ones in its local block; b has zeros in that block and
// its sizes only behind the data; c is classic. The archive is read once through its directory and
// once without it.
TEST(ZipZip64, LocalBlocksAndWideDescriptors) {
  TCraft64Entry a{"a.txt", "alpha"}, b{"b.bin", SampleData(20000, 3)}, c{"c.txt", "charlie"};
  a.LocalZip64 = true;
  b.WideDescriptor = true;
  const std::string bytes = Craft64({a, b, c}, {false});
  TMemZip z(bytes);
  ASSERT_EQ(z.Zip.Entries()->Count(), 3);
  EXPECT_EQ(z.Zip.Entries()->Items(0)->LocalHeader().UncompressedSize, 5u);
  // The 20 is the local block, a 4-byte head and two 8-byte sizes. The 24 is the descriptor:
  // signature, CRC and two 8-byte sizes.
  EXPECT_EQ(z.Zip.Entries()->Items(1)->LocalRecordSize(), 30u + 5 + 20 + 20000 + 24);
  EXPECT_EQ(z.Extract(1), SampleData(20000, 3));
  // The same records without their directory: the scan reads the sizes from the
  // blocks and finds the wide descriptor.
  TMemZip scanned(bytes.substr(0, bytes.find(std::string("PK\x01\x02", 4))));
  // The cut removes the directory and the end record, so nothing but the local records is left to
  // find the entries by.
  ASSERT_TRUE(scanned.Zip.IsZipFile());
  ASSERT_EQ(scanned.Zip.Entries()->Count(), 3);
  EXPECT_TRUE(scanned.Zip.EntriesDamaged());
  EXPECT_EQ(scanned.Extract(0), "alpha");
  EXPECT_EQ(scanned.Extract(1), SampleData(20000, 3));
  EXPECT_EQ(scanned.Extract(2), "charlie");
  // Removing the first in place slides the others down by its true size.
  z.Zip.Remove(0);
  // The removed record was 60 bytes long: 30 of header, 5 of name, 20 of block and 5 of data.
  // Leaving the block out of that sum would put the later offsets 20 bytes off.
  auto back = ReadBack(z.Bytes());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0].second == SampleData(20000, 3));
  EXPECT_EQ(back[1].second, "charlie");
}

TEST(ZipZip64, EndValuesComeFromTheZip64EndRecord) {
  // The four flags of End are, in order, the Zip64 record's presence and the escapes of count,
  // directory size and directory offset.
  struct {
    const char* Name;
    TCraft64End End;
    std::string Prefix;
  } cases[] = {
      {"count", {true, true, false, false}, ""},
      {"size", {true, false, true, false}, ""},
      {"offset", {true, false, false, true}, ""},
      {"all", {true, true, true, true}, ""},
      {"nothing_escaped", {true, false, false, false}, ""},
      {"all_behind_other_data", {true, true, true, true}, std::string(3000, 'p')},
  };
  for (const auto& c : cases) {
    // Craft64 counts its offsets from the end of Prefix, as if the archive had been made alone and
    // then put behind other data.
    const std::string bytes =
        Craft64({{"a.txt", "alpha"}, {"dir/b.txt", SampleData(5000)}}, c.End, "note", c.Prefix);
    TMemZip z(bytes);
    ASSERT_TRUE(z.Zip.IsZipFile()) << c.Name;
    ASSERT_EQ(z.Zip.Entries()->Count(), 2) << c.Name;
    EXPECT_EQ(z.Zip.EndRecord().TotalEntries, 2u) << c.Name;
    // The offset is reported from the start of the stream. The two local records take 40 and 5039
    // bytes, so the archive stores 5079, and behind the 3000 bytes of prefix 8079 is expected.
    EXPECT_EQ(z.Zip.EndRecord().OffsetOfStartOfCentralDirectory,
              c.Prefix.size() + 30 + 5 + 5 + 30 + 9 + 5000)
        << c.Name;
    EXPECT_EQ(z.Zip.CommentBytes(), "note") << c.Name;
    EXPECT_EQ(z.Extract(1), SampleData(5000)) << c.Name;
    // Edited, it is an archive of classic values again.
    AddText(z.Zip, "c.txt", "charlie");
    EXPECT_FALSE(HasZip64EndRecord(z.Bytes())) << c.Name;
    auto back = ReadBack(z.Bytes());
    ASSERT_EQ(back.size(), 3u) << c.Name;
    EXPECT_EQ(back[2].second, "charlie") << c.Name;
  }
}

// An escape whose true value is nowhere to be found must fail with the Zip64 error code, not be
// taken as a size of 0xFFFFFFFF.
TEST(ZipZip64, EscapesWithoutTheirRecordsAreNamed) {
  TCraft64Entry lost{"a.txt", "alpha"};
  lost.EscapeSize = true;
  std::string noBlock = Craft64({lost}, {false});
  // The block goes, the escape stays.
  const size_t dir = noBlock.find(std::string("PK\x01\x02", 4));
  // The block follows the 46 fixed bytes and the 5-byte name; with one value it is 4 + 8 = 12
  // bytes long.
  noBlock.erase(dir + 46 + 5, 12);
  // The extra length was 12, so clearing its low byte makes it 0.
  noBlock[dir + 30] = 0;
  // The directory size stands 12 bytes into the 22-byte end record, which is 10 from the end as
  // there is no comment. It drops from 63 to 51, so changing the low byte is enough.
  noBlock[noBlock.size() - 10] = char(uint8_t(noBlock[noBlock.size() - 10]) - 12);
  // Here the end record's fields are all escaped, but no Zip64 end record exists to resolve them.
  const std::string noEndRecord = Craft64({{"a.txt", "alpha"}}, {false, true, true, true});
  for (const std::string& bytes : {noBlock, noEndRecord}) {
    TMoxZip zip;
    try {
      zip.Open(new TStringStream(bytes));
      FAIL() << "opened";
    } catch (const EZipError& e) {
      EXPECT_EQ(e.Code(), zeZip64Unsupported);
      EXPECT_NE(std::string(e.what()).find("Zip64"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(zip.IsZipFile());
  }
}

TEST(ZipZip64, HostileZip64ValuesAllocateNothing) {
  // A Zip64 end record claiming 2^62 entries in a directory of 2^62 bytes, and
  // one pointing far past the end of the stream.
  for (uint64_t claim : {uint64_t(1) << 62, uint64_t(1) << 40}) {
    std::string bytes = Craft64({{"a.txt", "alpha"}}, {true, true, true, false});
    const size_t rec = bytes.find(std::string("PK\x06\x06", 4));
    std::string wide;
    Put64(wide, claim);
    // After 24 bytes of the Zip64 end record come the entry count of this disk, the total count
    // and the directory size, 8 bytes each. The directory offset behind them keeps its true value.
    bytes.replace(rec + 24, 8, wide);
    bytes.replace(rec + 32, 8, wide);
    bytes.replace(rec + 40, 8, wide);
    TMoxZip zip;
    try {
      zip.Open(new TStringStream(bytes));
    } catch (const EZipError&) {
    }
    // Refusing the archive and finding its one real entry are both accepted; what counts is that
    // the claim is not believed.
    EXPECT_TRUE(!zip.IsZipFile() || zip.Entries()->Count() <= 1);
  }
}

// Writes a central record and end records from given values and parses them back, so sizes beyond
// 4 GiB are covered without any such data.
TEST(ZipZip64, RecordsRoundTripWithOnlyTheFieldsThatNeedIt) {
  const uint64_t big = 5000000000ull, small = 1234;
  struct {
    uint64_t Size, Packed, Offset;
    size_t Block;  // bytes of the Zip64 block written
  } cases[] = {{small, small, small, 0},
               {big, small, small, 12},
               {small, big, small, 12},
               {small, small, big, 12},
               {big, big, small, 20},
               {big, small, big, 20},
               {big, big, big, 28},
               {0xFFFFFFFFull, small, small, 12},
               {0xFFFFFFFEull, 0xFFFFFFFEull, 0xFFFFFFFEull, 0}};
  // A block takes 4 bytes and 8 more for each value in it, hence 12, 20 or 28. 0xFFFFFFFF is the
  // escape itself and must go into the block, while 0xFFFFFFFE is the largest value that a classic
  // field can hold.
  for (const auto& c : cases) {
    TCentralDirectoryFile r;
    r.CentralFileHeaderSignature = CentralFileHeaderSig;
    r.VersionNeededToExtract = 20;
    r.UncompressedSize = c.Size;
    r.CompressedSize = c.Packed;
    r.FileName = "n";
    r.FilenameLength = 1;
    // The explicit length is needed because the bytes contain a zero, at which a plain literal
    // would end.
    r.ExtraField = std::string("\x55\x54\x01\x00\x07", 5);  // another block stays
    r.ExtraFieldLength = 5;
    // The length is computed before writing and sizes the buffer, so it must agree with what
    // PutCentralHeader then writes.
    std::string bytes(size_t(CentralRecordLength(r, c.Offset)), '\0');
    EXPECT_EQ(bytes.size(), 46 + 1 + 5 + c.Block);
    PutCentralHeader(reinterpret_cast<uint8_t*>(bytes.data()), r, c.Offset);
    TCentralDirectoryFile back;
    ASSERT_EQ(
        ParseCentralHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back),
        bytes.size());
    EXPECT_EQ(back.UncompressedSize, c.Size);
    EXPECT_EQ(back.CompressedSize, c.Packed);
    EXPECT_EQ(back.RelativeOffsetOfLocalHeader, c.Offset);
    // Parsing takes the Zip64 block out of the extra field, so writing the record again cannot
    // leave two of them.
    EXPECT_TRUE(back.ExtraField == r.ExtraField);
    // Byte 6 is the low byte of the version needed. The record asks for 20, and the writer raises
    // it to 45 when it adds a block.
    EXPECT_EQ(uint8_t(bytes[6]), c.Block ? 45 : 20);
  }
  // End records: only the fields that do not fit are escaped, the Zip64 record
  // follows the directory and its locator points at it.
  TZipEndRecord base, end;
  const std::string tail = EndRecords(base, 70000, 900, big, "c", end);
  // The Zip64 end record takes 56 bytes, its locator 20, the classic end record 22 and the comment
  // 1. So the locator starts at 56 and the classic record at 76.
  ASSERT_EQ(tail.size(), size_t(56 + 20 + 22 + 1));
  EXPECT_EQ(tail.substr(0, 4), std::string("PK\x06\x06", 4));
  TZipEndRecord classic = ParseEndRecord(reinterpret_cast<const uint8_t*>(tail.data() + 76));
  EXPECT_EQ(classic.TotalEntries, 0xFFFFu);
  EXPECT_EQ(classic.SizeOfTheCentralDirectory, 900u);
  EXPECT_EQ(classic.OffsetOfStartOfCentralDirectory, 0xFFFFFFFFu);
  // Takes the classic record as parsed and replaces its escaped fields with the true values.
  ASSERT_TRUE(ParseZip64EndRecord(reinterpret_cast<const uint8_t*>(tail.data()), classic));
  EXPECT_EQ(classic.TotalEntries, 70000u);
  EXPECT_EQ(classic.OffsetOfStartOfCentralDirectory, big);
  uint64_t at = 0;
  ASSERT_TRUE(ParseZip64Locator(reinterpret_cast<const uint8_t*>(tail.data() + 56), at));
  // The directory starts at 5,000,000,000 and is 900 bytes long, so the Zip64 record begins at
  // 5,000,000,900.
  EXPECT_EQ(at, big + 900);
  // A count of exactly 65,535 stays classic although it equals the escape value 0xFFFF, unlike a
  // size of 0xFFFFFFFF.
  EXPECT_EQ(EndRecords(base, 65535, 900, small, "", end).size(), 22u);
}

TEST(ZipZip64, TheEntryCountPasses65535WithAZip64EndRecord) {
  // 65,535 entries keep the classic end record, written as always; one more
  // brings the Zip64 end record, in every mode, and reads back.
  std::vector<TCraftEntry> many;
  // Empty entries with short names keep an archive of this many records small.
  for (int i = 0; i < 65535; ++i) many.push_back(Stored(std::to_string(i), ""));
  const std::string classic = Craft(many);
  struct {
    const char* Name;
    TZipSaveMethod Save;
    bool Temp;
  } modes[] = {{"fast", FastSave, false}, {"rebuild", RebuildAll, false}};
  for (const auto& m : modes) {
    TMemZip z(classic);
    ASSERT_EQ(z.Zip.Entries()->Count(), 65535);
    z.Zip.SetSaveMethod(m.Save);
    z.Zip.SetUseTempFiles(m.Temp);
    AddText(z.Zip, "one more", "x");
    ASSERT_EQ(z.Zip.Entries()->Count(), 65536) << m.Name;
    const std::string bytes = z.Bytes();
    EXPECT_TRUE(HasZip64EndRecord(bytes)) << m.Name;
    TMemZip again(bytes);
    ASSERT_EQ(again.Zip.Entries()->Count(), 65536) << m.Name;
    EXPECT_EQ(again.Extract(65535), "x") << m.Name;
    // Back to 65,535: the classic end record alone again.
    z.Zip.Remove(0);
    EXPECT_FALSE(HasZip64EndRecord(z.Bytes())) << m.Name;
    EXPECT_EQ(TMemZip(z.Bytes()).Zip.Entries()->Count(), 65535) << m.Name;
  }
  // Starts from an archive that is only a 22-byte end record and reaches the limit by adding
  // within one update, not by opening a crafted archive.
  TMemZip built(Craft({}));
  built.Zip.BeginUpdate();
  for (int i = 0; i < 65535; ++i) AddText(built.Zip, std::to_string(i), "");
  built.Zip.EndUpdate();
  EXPECT_FALSE(HasZip64EndRecord(built.Bytes()));
  EXPECT_FALSE(CentralZip64Block(built.Bytes()));
}

namespace {

// A source that says it holds Claimed bytes but ends after Data: the engine
// plans for its claimed size (none when Claimed is negative: it cannot seek).
class TClaimingStream : public TStream {
 public:
  TClaimingStream(std::string Data, int64_t Claimed) : FData(std::move(Data)), FClaimed(Claimed) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    // Limited by the real data and not by the claim: at position 98,304 of 100,000 bytes a read of
    // 65,536 gives 1,696, and after that 0.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Count, int64_t(FData.size()) - FPos));
    std::memcpy(Buffer, FData.data() + FPos, size_t(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (FClaimed < 0) return -1;
    if (Origin == soBeginning) FPos = Offset;
    if (Origin == soCurrent) FPos += Offset;
    // The end is the claimed one, so a caller that measures by seeking gets the same answer as
    // from Size.
    if (Origin == soEnd) FPos = FClaimed + Offset;
    return FPos;
  }
  int64_t Size() override { return FClaimed; }

 private:
  std::string FData;
  int64_t FClaimed;
  int64_t FPos = 0;
};

}  // namespace

// The local header is written ahead of the data, so room for 8-byte sizes must be set aside before
// the true size is known. A source that claims 5,000,000,000 bytes and one of unknown size both
// get it; a plain one does not.
TEST(ZipZip64, SourcesThatMayReach4GiBGetTheRoomOfAZip64BlockUpFront) {
  TempDir dir;
  WriteFileBytes(dir / "a.zip", Craft({Stored("old.txt", "old")}));
  TMoxZip zip;
  zip.Open(dir / "a.zip");
  const std::string data = SampleData(100000, 4);
  TClaimingStream claims(data, 5000000000ll);
  auto* e = zip.AddStream("large.bin", 0x20, claims, Now());
  TStringStream plain(data);
  zip.AddStream("plain.bin", 0x20, plain, Now());
  TClaimingStream unknown(data, -1);  // cannot seek: its size is not known
  auto* u = zip.AddStream("unknown.bin", 0x20, unknown, Now());
  // 20 bytes are a 4-byte block head and two 8-byte sizes.
  EXPECT_EQ(u->LocalHeader().ExtraFieldLength, 20);
  const TLocalFile& l = e->LocalHeader();
  EXPECT_EQ(l.VersionNeededToExtract, 45);
  EXPECT_EQ(l.ExtraFieldLength, 20);
  // The size recorded is what was really read, 100,000 bytes, and not the claim.
  EXPECT_EQ(l.UncompressedSize, data.size());
  EXPECT_EQ(e->CentralHeader.VersionNeededToExtract, 45);
  // Index 0 is old.txt and 1 is large.bin, so 2 is plain.bin, whose size was known to fit.
  EXPECT_EQ(zip.Entries()->Items(2)->LocalHeader().ExtraFieldLength, 0);
  zip.Close();
  // Read only after Close, which also ends the use of the entry pointers above.
  const std::string bytes = ReadFileBytes(dir / "a.zip");
  EXPECT_FALSE(CentralZip64Block(bytes));  // its values fit
  auto back = ReadBack(bytes);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_TRUE(back[1].second == data);
  EXPECT_TRUE(back[3].second == data);
  std::string out;
  // The outside tools are optional: where one is not installed, its check is skipped and the test
  // can still pass.
  if (HavePeer("unzip")) {
    EXPECT_EQ(Shell("unzip -tq " + Quote(dir / "a.zip"), &out), 0) << out;
  }
  if (HavePeer("python3")) {
    EXPECT_EQ(Shell(PyTest + Quote(dir / "a.zip"), &out), 0) << out;
  }
}
