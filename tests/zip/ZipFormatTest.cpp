// CRC-32, DOS dates, the name conversions and the record byte forms.
#include <gtest/gtest.h>

#include "ZipTestUtil.h"

// Checks the low-level helpers against tables of known inputs and results, then feeds crafted
// archive bytes to ReadLocalHeader and TMemZip. The conversions are plain calls whose results are
// compared directly. The last two tests cut or patch an archive made by Craft, so their numbers
// rest on a 30-byte local header, the 5-byte name "a.txt" and the 5 data bytes "hello".
TEST(ZipFormat, Crc32OfKnownStrings) {
  EXPECT_EQ(StringCrc32(""), 0u);
  EXPECT_EQ(StringCrc32("abc"), 0x352441C2u);
  EXPECT_EQ(StringCrc32("123456789"), 0xCBF43926u);
}

// Seconds are stored in steps of two, so 05:06:07.8 packs as 3 and reads back as 6 seconds; the
// year is kept as 2025 - 1980 = 45.
TEST(ZipFormat, DosDatesOutsideTheRangeClampInsteadOfZero) {
  struct {
    TDateTime In;
    uint32_t Out;
  } cases[] = {
      {EncodeDateTime(2025, 3, 4, 5, 6, 7, 800),
       (45u << 25 | 3u << 21 | 4u << 16) | (5u << 11 | 6u << 5 | 3u)},
      {EncodeDate(1979, 12, 31), 0x00210000},  // 1980-01-01 00:00:00
      {EncodeDate(2108, 1, 1), 0xFF9FBF7D},    // 2107-12-31 23:59:58
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToDosDate(c.In), c.Out);
    EXPECT_NE(DateTimeToDosDate(c.In), 0u);
  }
}

TEST(ZipFormat, InvalidDosDatesReadAsTheFirstDayOf1980) {
  // In turn: month and day 0, month 13, hour 24, and a seconds field of 30, which would mean 60
  // seconds.
  for (uint32_t bad : {0u, 0x00000000u | (13u << 21), 0x00210000u | (24u << 11), 0x00210000u | 30u})
    EXPECT_EQ(DosDateToDateTime(bad), EncodeDate(1980, 1, 1)) << std::hex << bad;
  EXPECT_EQ(DosDateToDateTime(0x00210000 | (1 << 11) | (2 << 5) | 3),
            EncodeDateTime(1980, 1, 1, 1, 2, 6, 0));
}

// A drive or a server with its share is dropped, but a bare "\\srv\share" keeps "share" so that
// the name is not empty. A trailing separator survives, as it marks a folder.
TEST(ZipNames, Conversions) {
  struct {
    const char* In;
    const char* Zip;
    const char* Dos;
  } cases[] = {
      {"C:\\data\\dir\\f.txt", "data/dir/f.txt", "data\\dir\\f.txt"},
      {"\\\\srv\\share\\dir\\f.txt", "dir/f.txt", "dir\\f.txt"},
      {"\\\\srv\\share", "share", "share"},
      {"C:\\x.txt", "x.txt", "x.txt"},
      {"dir\\sub\\", "dir/sub/", "dir\\sub\\"},
      {"f.txt", "f.txt", "f.txt"},
      {"/home/ann/a.txt", "home/ann/a.txt", "home\\ann\\a.txt"},
      {"///x", "x", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToZipName(c.In), c.Zip) << c.In;
    EXPECT_EQ(ToDosName(c.In), c.Dos) << c.In;
  }
}

// Paths come back with backslashes. The drive of "C:\a\b.txt" is dropped, while "a:b" is split at
// the colon and keeps "a:".
TEST(ZipNames, FileNameAndPathKeepServerParts) {
  struct {
    const char* In;
    const char* Name;
    const char* Path;
  } cases[] = {
      {"dir/sub/f.txt", "f.txt", "dir\\sub\\"},
      {"dir/", "", "dir\\"},
      {"C:\\a\\b.txt", "b.txt", "a\\"},
      {"//srv/share/x", "x", "\\srv\\share\\"},
      {"plain", "plain", ""},
      {"a:b", "b", "a:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFileName(c.In), c.Name) << c.In;
    EXPECT_EQ(GetFilePath(c.In), c.Path) << c.In;
  }
}

TEST(ZipNames, TempFileNameIsAFreshEmptyFile) {
  std::string a, b;
  MakeTempFileName(a);
  MakeTempFileName(b);
  EXPECT_NE(a, b);
  EXPECT_EQ(ExtractFileExt(a), ".tmp");
  EXPECT_EQ(FileSize(a), 0);
  // The call creates the file itself, so the test has to delete both.
  DeleteFile(a);
  DeleteFile(b);
}

TEST(ZipFormat, LocalHeaderReaderRefusesShortAndForeignBytes) {
  std::string ok = Craft({Stored("a.txt", "hello")});
  struct {
    std::string Bytes;
    uint32_t Offset;
    bool Found;
  } cases[] = {
      {ok, 0, true},
      {ok.substr(0, 29), 0, false},  // header cut short
      {ok.substr(0, 32), 0, false},  // name cut short
      {ok, 1, false},                // not a signature
      {ok, 0xFFFFFFF0u, false},      // beyond the stream
  };
  for (const auto& c : cases) {
    TStringStream s(c.Bytes);
    TLocalFile h = ReadLocalHeader(s, c.Offset, false);
    // A header that cannot be read is reported through the signature field and an empty name, not
    // by an exception. A cut at 32 bytes leaves just 2 of the 5 name bytes, which counts as
    // unreadable too.
    EXPECT_EQ(h.LocalFileHeaderSignature == LocalFileHeaderSig, c.Found);
    if (c.Found) {
      EXPECT_EQ(h.FileName, "a.txt");
      EXPECT_EQ(h.CompressedData, "hello");
    } else {
      EXPECT_TRUE(h.FileName.empty());
    }
  }
}

TEST(ZipFormat, DataDescriptorLengthIsMeasured) {
  // Signed descriptor (16 bytes) and unsigned one (12 bytes).
  TCraftEntry e = Stored("a.txt", "hello");
  e.Descriptor = true;
  std::string signedForm = Craft({e});
  std::string unsignedForm = signedForm;
  unsignedForm.erase(30 + 5 + 5, 4);  // drop the descriptor signature
  // Fix the directory offset of the unsigned form.
  uint32_t dirOff = uint32_t(30 + 5 + 5 + 12);
  // The end record has no comment here, so it is the last 22 bytes; its offset 16 holds the
  // directory's start, now 52 instead of 56.
  size_t eocd = unsignedForm.size() - 22;
  for (int i = 0; i < 4; ++i)
    unsignedForm[eocd + 16 + size_t(i)] = char((dirOff >> (8 * i)) & 0xFF);
  for (auto [bytes, len] : {std::pair{signedForm, 16u}, std::pair{unsignedForm, 12u}}) {
    TMemZip z(bytes);
    ASSERT_TRUE(z.Zip.IsZipFile());
    ASSERT_EQ(z.Zip.Entries()->Count(), 1);
    auto* entry = z.Zip.Entries()->Items(0);
    EXPECT_EQ(entry->LocalHeader().DescriptorSize, len);
    // The descriptor is part of the local record: 56 bytes when signed, 52 when not.
    EXPECT_EQ(entry->LocalRecordSize(), 30u + 5 + 5 + len);
    EXPECT_EQ(z.Extract(0), "hello");
    EXPECT_FALSE(z.Zip.EntriesDamaged());
  }
}
