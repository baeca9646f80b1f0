// Large archives for the benchmarks: incompressible entries, stored.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"

// Writes to Path an archive of Entries stored entries of 1 MB (10^6 bytes) of noise
// drawn from Seed, "part<N>.bin", plus a 5-byte entry "tiny.txt" half way when Tiny.
inline void MakeLargeArchive(const std::string& Path, int Entries, uint64_t Seed,
                             bool Tiny = false) {
  auto* File = new TFileStream(Path, fmCreate);
  File->WriteString(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  TMoxZip Zip;
  Zip.SetCompressionType(ctNone);
  Zip.Open(File);
  Zip.BeginUpdate();
  uint64_t X = 88172645463325252ull + Seed;
  std::string Data(1000000, '\0');
  for (int I = 0; I < Entries; ++I) {
    for (size_t K = 0; K + 8 <= Data.size(); K += 8) {
      X ^= X << 13;
      X ^= X >> 7;
      X ^= X << 17;
      std::memcpy(&Data[K], &X, 8);
    }
    TStringStream In(Data);
    Zip.AddStream("part" + std::to_string(I) + ".bin", 0x20, In, Now());
    if (Tiny && I == Entries / 2) {
      TStringStream Small("tiny!");
      Zip.AddStream("tiny.txt", 0x20, Small, Now());
    }
  }
  Zip.EndUpdate();
  Zip.Close();
  delete File;
}
