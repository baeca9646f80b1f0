/*
 * Checks memory and file streams through their shared interface: position, size, reads and writes,
 * and copying. Plain Read and Write report how much they moved, while the buffer helpers throw
 * when the full count cannot be transferred. File tests use a temporary directory.
 */
#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/rtl/Exceptions.h"

TEST(MemoryStream, GrowsZeroFillsGapsAndSeeksFromEachOrigin) {
  TMemoryStream m;
  m.WriteString("hello");
  EXPECT_EQ(m.Size(), 5);
  // From the end, 5 - 2 = 3; from there, one step forward gives 4.
  EXPECT_EQ(m.Seek(-2, soEnd), 3);
  EXPECT_EQ(m.Seek(1, soCurrent), 4);
  m.SetPosition(8);
  m.WriteString("!");
  // Writing at 8 after 5 bytes leaves positions 5 to 7 as zeros. The length 9 is spelled out
  // because a plain literal would stop at the first zero.
  EXPECT_EQ(m.DataString(), std::string("hello\0\0\0!", 9));
  m.SetSize(2);
  EXPECT_EQ(m.DataString(), "he");
  // Shrinking pulls the position back from 9 to the new end.
  EXPECT_EQ(m.Position(), 2);
  char c;
  EXPECT_EQ(m.Read(&c, 1), 0);  // at the end
  m.SetPosition(-1);
  EXPECT_EQ(m.Read(&c, 1), 0);
  EXPECT_EQ(m.Write("x", 1), 0);
}

TEST(Streams, BufferHelpersRaiseOnShortTransfers) {
  TMemoryStream m;
  m.WriteString("abc");
  m.SetPosition(1);
  char buf[8];
  try {
    // Only 2 bytes remain after position 1, so asking for 3 must throw.
    m.ReadBuffer(buf, 3);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  TempDir dir;
  {
    // The inner scope closes the file before it is opened again for reading.
    TFileStream f(dir / "f.bin", fmCreate);
    f.WriteString("0123456789");
  }
  TFileStream ro(dir / "f.bin", fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(ro.Size(), 10);
  try {
    ro.WriteBuffer("x", 1);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
  ro.SetPosition(8);
  EXPECT_THROW(ro.ReadBuffer(buf, 3), EReadError);
  EXPECT_THROW(TFileStream(dir / "none.bin", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(dir / "no/such/dir.bin", fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError);
}

TEST(Streams, CopyFromWholeOrPart) {
  TMemoryStream src;
  std::string big(3 << 20, 'q');
  big[12345] = 'Z';
  src.WriteString(big);
  TMemoryStream all;
  // A count of 0 copies the whole source from its start, even though writing left src at its end.
  EXPECT_EQ(all.CopyFrom(src, 0), static_cast<int64_t>(big.size()));
  EXPECT_EQ(all.DataString(), big);
  src.SetPosition(12345);
  TMemoryStream part;
  part.CopyFrom(src, 2);
  EXPECT_EQ(part.DataString(), "Zq");
  src.SetPosition(src.Size() - 1);
  EXPECT_THROW(part.CopyFrom(src, 2), EReadError);
}

TEST(FileStream, ReadWriteTruncateAndReserve) {
  TempDir dir;
  TFileStream f(dir / "g.bin", fmCreate);
  f.WriteString("abcdef");
  f.SetSize(3);
  EXPECT_EQ(f.Size(), 3);
  EXPECT_EQ(f.Position(), 3);
  // Reserve changes the size itself, and the added bytes read as zeros, as the check on the fourth
  // byte shows.
  f.Reserve(1 << 16);
  EXPECT_EQ(f.Size(), 1 << 16);
  f.SetPosition(0);
  EXPECT_EQ(f.ReadAll().substr(0, 4), std::string("abc\0", 4));
}
