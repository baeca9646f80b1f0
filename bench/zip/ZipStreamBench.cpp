// Peak memory and time of moxzip next to its peers, each run as a child process
// whose peak resident size comes from wait4's rusage: adding a 1 GB file,
// testing and extracting entries of up to 4 GB (stored, deflated, bzip2),
// archives built as zip bombs, re-extracting 5,000 small files over existing
// ones, adding one small file to a 5,000-entry 100 MB archive, and listing it and
// archives of 70,000 entries.
// Fixtures live in $MOXZIP_BENCH_DIR (or the temporary folder) and are removed
// at the end. Prints one table; the targets are in the last column. Arguments
// pick sections: large, bombs, tree, many.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ChildRun.h"

namespace {

namespace fs = std::filesystem;

// Commands run without a shell (RunDirect), so that a program's own start-up is
// all that is timed; rows give times to a tenth of a millisecond.
void TimeRow(const char* Job, const char* Tool, const TRun& R, const std::string& Note = {}) {
  Row(Job, Tool, R, Note, 4);
}

// Appends the low 16 bits of V, low byte first, as zip records require. Higher bits are dropped
// without notice, so a caller must pass a value that fits: 0x1234 becomes the bytes 34 12.
void Put16(std::string& S, uint32_t V) {
  S += char(V & 0xFF);
  S += char((V >> 8) & 0xFF);
}
// Low half first, which keeps the whole value little-endian: 0x04034B50 comes out as 50 4B 03 04,
// the "PK" mark that begins a local header.
void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

// The records of a stored entry: local header, central record, end record.
std::string LocalHeader(const std::string& Name, uint32_t Crc, uint32_t Size) {
  // The fixed part is 30 bytes and the name follows it, so the entry's data must start right after
  // the returned string. The size is written twice, as compressed and uncompressed size, because a
  // stored entry has the same value for both.
  std::string h;
  Put32(h, 0x04034B50);
  Put16(h, 20);
  Put32(h, 0);  // flag and method
  Put32(h, 0x5A210000);
  Put32(h, Crc);
  Put32(h, Size);
  Put32(h, Size);
  Put16(h, uint32_t(Name.size()));
  Put16(h, 0);
  return h + Name;
}

// The fixed part is 46 bytes, then the name. Name, Crc and Size must match the local header, and
// Offset is where that header starts in the archive. Nothing requires offsets to differ between
// records, which the bombs section relies on.
std::string CentralRecord(const std::string& Name, uint32_t Crc, uint32_t Size, uint32_t Offset) {
  std::string c;
  Put32(c, 0x02014B50);
  // Puts 20 into both 16-bit version fields with one write: the low half goes out first, then the
  // high half.
  Put32(c, 20 | 20 << 16);
  Put32(c, 0);  // flag and method
  Put32(c, 0x5A210000);
  Put32(c, Crc);
  Put32(c, Size);
  Put32(c, Size);
  Put16(c, uint32_t(Name.size()));
  for (int i = 0; i < 4; ++i) Put16(c, 0);
  Put32(c, 0x20);
  Put32(c, Offset);
  return c + Name;
}

// DirSize and DirStart locate the central directory by its length in bytes and its offset from the
// start of the archive. Count goes into two 16-bit fields, entries on this disk and entries in
// total, so this form holds at most 65,535 entries.
std::string EndRecord(uint32_t Count, uint32_t DirSize, uint32_t DirStart) {
  std::string e;
  Put32(e, 0x06054B50);
  Put32(e, 0);
  Put16(e, Count);
  Put16(e, Count);
  Put32(e, DirSize);
  Put32(e, DirStart);
  Put16(e, 0);
  return e;
}

// A stored entry of Size zero bytes whose data is a hole in the file.
void WriteSparseStored(const std::string& Archive, uint64_t Size) {
  // One 1 MiB block of zeros serves every pass of the checksum, so memory stays small whatever
  // Size is. The last pass takes only what remains: for 4,000,000,000 bytes, 3,814 full blocks and
  // then 731,136 bytes.
  std::string zeros(1 << 20, '\0');
  uLong crc = crc32(0, nullptr, 0);
  for (uint64_t done = 0; done < Size; done += zeros.size())
    crc =
        crc32(crc, (const Bytef*)zeros.data(), uInt(std::min<uint64_t>(zeros.size(), Size - done)));
  const std::string name = "zeros.bin";
  std::string head = LocalHeader(name, uint32_t(crc), uint32_t(Size));
  std::string dir = CentralRecord(name, uint32_t(crc), uint32_t(Size), 0);
  // The directory follows the header and the data. With the 39-byte header and 4,000,000,000 bytes
  // of data it starts at 4,000,000,039, still below the 4,294,967,295 that a 32-bit zip field can
  // hold. A Size too near that limit would be cut short in the casts here.
  uint64_t dirStart = head.size() + Size;
  std::string end = EndRecord(1, uint32_t(dir.size()), uint32_t(dirStart));
  FILE* f = std::fopen(Archive.c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), f);
  // Seeking past the end and writing there makes the skipped range read as zeros, which is the
  // entry's data. No data is written for it, and the checksum above was computed over the same
  // number of zeros.
  std::fseek(f, long(dirStart), SEEK_SET);
  std::fwrite(dir.data(), 1, dir.size(), f);
  std::fwrite(end.data(), 1, end.size(), f);
  std::fclose(f);
}

// Source-like bytes, about 2:1 compressible.
void WriteSample(const std::string& Name, uint64_t Size, uint32_t Seed) {
  // The modulo in the fill loop must equal the number of strings here, 18. Adding or removing a
  // word means changing both.
  static const char* words[] = {"int ", "return ", "static ", "void ", "const ", "std::string ",
                                "if (", ") {\n",   "}\n",     "for (", "; ++i",  " = ",
                                "0x",   "// ",     "Entry",   "Count", "Stream", "\n  "};
  FILE* f = std::fopen(Name.c_str(), "wb");
  std::string s;
  // The bytes depend on Seed and Size alone, so a fixture is the same in every run and archive
  // sizes can be compared between runs. Different seeds start the sequence at different points.
  uint32_t x = Seed * 2654435761u + 7;
  uint64_t done = 0;
  while (done < Size) {
    s.clear();
    // Text is built in blocks of a little over 1 MiB, since the last word may overshoot, so a 1 GB
    // file never sits in memory whole.
    while (s.size() < (1 << 20)) {
      x = x * 1103515245u + 12345u;
      // The top four bits choose the kind of output: values 0 to 2 of 16, about 19% of the draws,
      // give a single character from '!' to 'z', and the rest give a word. The share of single
      // characters controls how well the sample compresses.
      if ((x >> 28) < 3)
        s += char('!' + (x >> 8) % 90);
      else
        s += words[(x >> 16) % 18];
    }
    // Cuts the final block so that the file has exactly Size bytes, even in the middle of a word.
    size_t n = size_t(std::min<uint64_t>(s.size(), Size - done));
    std::fwrite(s.data(), 1, n, f);
    done += n;
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  // Sections named on the command line run alone (all of them by default).
  auto wanted = [&](const char* Section) {
    // With arguments, a section runs only if its name matches one of them exactly. An unknown name
    // selects nothing and is not reported.
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == Section) return true;
    return false;
  };
  const char* base = std::getenv("MOXZIP_BENCH_DIR");
  // The process id keeps two benchmarks running at once from sharing a folder. Commands below use
  // names relative to this folder.
  std::string dir = (base ? std::string(base) : fs::temp_directory_path().string()) +
                    "/moxzipstream" + std::to_string(getpid());
  fs::create_directories(dir);
  const std::string mox = MOXZIP_EXE;
  std::printf("moxzip streaming benchmark, %u cores, fixtures in %s\n",
              std::thread::hardware_concurrency(), dir.c_str());
  std::printf("%-44s %-12s %11s %12s\n", "job", "tool", "time", "peak RSS");

  // --- large entries ---------------------------------------------------------
  const uint64_t fourGB = 4000000000ull, oneGB = 1000000000ull;
  if (wanted("large")) {
    // truncate sets the length without writing data, so the 4 GB input costs almost no disk space
    // or preparation time.
    TRun r = RunDirect(dir, "truncate -s " + std::to_string(fourGB) + " zeros4g.bin");
    WriteSample(dir + "/sample1g.bin", oneGB, 1);
    r = RunDirect(dir, mox + " add -q --level 1 add1g.zip sample1g.bin");
    TimeRow("add a 1 GB file (level 1)", "moxzip", r, "target < 64 MB");
    TRun z = RunDirect(dir, "zip -q -1 zip1g.zip sample1g.bin");
    TimeRow("add a 1 GB file (level 1)", "zip -1", z);
    // This timed job also makes a fixture: bomb4g.zip is tested and extracted further down. The
    // same holds for add1g.zip above, so these adds must stay ahead of the extraction rows.
    r = RunDirect(dir, mox + " add -q --level 9 bomb4g.zip zeros4g.bin");
    TimeRow("add a 4 GB sparse file of zeros (level 9)", "moxzip", r,
            "archive " + std::to_string(fs::file_size(dir + "/bomb4g.zip") >> 10) + " KiB");
    WriteSparseStored(dir + "/stored4g.zip", fourGB);
    RunDirect(dir, "truncate -s " + std::to_string(oneGB) + " zeros1g.bin");
    RunDirect(dir, "zip -q -Z bzip2 bzip1g.zip zeros1g.bin");
    RunDirect(dir, mox + " add -q --level 0 st1g.zip sample1g.bin");

    struct {
      const char* Job;
      const char* Archive;
    } tests[] = {{"test a 4 GB stored entry", "stored4g.zip"},
                 {"test a 4 GB deflated entry of zeros", "bomb4g.zip"},
                 {"test a 1 GB bzip2 entry", "bzip1g.zip"},
                 {"test a 1 GB stored entry", "st1g.zip"}};
    // Both tools read the same archive, so the two rows of a job differ only in the program that
    // was run.
    for (const auto& t : tests) {
      TimeRow(t.Job, "moxzip", RunDirect(dir, mox + " test -q " + t.Archive), "target < 64 MB");
      TimeRow(t.Job, "unzip -t", RunDirect(dir, "unzip -tq " + std::string(t.Archive)));
    }
    TimeRow("extract a 4 GB stored entry", "moxzip",
            RunDirect(dir, mox + " extract -q -o -d xs stored4g.zip"), "target < 64 MB");
    // The output goes before the next tool runs, so that each one creates its file anew and the
    // disk never holds two 4 GB copies.
    fs::remove_all(dir + "/xs");
    TimeRow("extract a 4 GB stored entry", "unzip -o",
            RunDirect(dir, "unzip -qo stored4g.zip -d xs"));
    fs::remove_all(dir + "/xs");
    TimeRow("extract a 1 GB deflated entry", "moxzip",
            RunDirect(dir, mox + " extract -q -o -d x1 add1g.zip"), "target < 64 MB");
    fs::remove_all(dir + "/x1");
    TimeRow("extract a 1 GB deflated entry", "unzip -o",
            RunDirect(dir, "unzip -qo add1g.zip -d x1"));
    TimeRow("extract a 4 GB deflated entry of zeros", "moxzip",
            RunDirect(dir, mox + " extract -q -o -d x4 bomb4g.zip"), "target < 64 MB");
    fs::remove_all(dir + "/x4");
    TimeRow("extract a 4 GB deflated entry of zeros", "unzip -o",
            RunDirect(dir, "unzip -qo bomb4g.zip -d x4"));
    fs::remove_all(dir + "/x4");
    TimeRow("extract a 1 GB bzip2 entry", "moxzip",
            RunDirect(dir, mox + " extract -q -o -d xb bzip1g.zip"), "target < 64 MB");
    // Frees the large fixtures before the other sections build theirs. fs::remove only returns
    // false for a name that does not exist, so an archive that a command failed to make does not
    // stop the run here.
    for (const char* f : {"zeros4g.bin", "sample1g.bin", "add1g.zip", "zip1g.zip", "bomb4g.zip",
                          "stored4g.zip", "zeros1g.bin", "bzip1g.zip", "st1g.zip"})
      fs::remove(dir + "/" + f);
    fs::remove_all(dir + "/x1");
    fs::remove_all(dir + "/xb");
  }

  // --- a many-records bomb: 65,000 central records sharing one local record -----
  if (wanted("bombs")) {
    std::string name = "shared.bin";
    std::string data(1 << 20, 'x');
    uint32_t crc = uint32_t(crc32(0, (const Bytef*)data.data(), uInt(data.size())));
    // The only local record, at offset 0: a 40-byte header and 1 MiB of data, so the directory
    // starts at 1,048,616.
    std::string out = LocalHeader(name, crc, uint32_t(data.size())) + data;
    uint32_t dirStart = uint32_t(out.size());
    std::string rec = CentralRecord(name, crc, uint32_t(data.size()), 0);
    const uint32_t n = 65000;
    // Each copy points to offset 0, so the archive grows by just 56 bytes per entry, 3,640,000 for
    // all of them, while every entry stands for a full 1 MiB of output. 65,000 is still within the
    // 16-bit entry count.
    for (uint32_t i = 0; i < n; ++i) out += rec;
    out += EndRecord(n, uint32_t(rec.size() * n), dirStart);
    FILE* f = std::fopen((dir + "/shared.zip").c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    TimeRow("test 65,000 records sharing one 1 MB record", "moxzip",
            RunDirect(dir, mox + " test -q shared.zip"),
            "bounded: 65 GB of output, 1 MB at a time");
    fs::remove(dir + "/shared.zip");
  }

  // --- a 5,000-file, 100 MB tree -------------------------------------------------
  if (wanted("tree")) {
    // 50 folders of 100 files of 20,000 bytes make the 100 MB. The seed d * 100 + f runs from 0 to
    // 4,999 without repeats, so each file has a seed of its own.
    for (int d = 0; d < 50; ++d) {
      std::string sub = dir + "/tree/dir" + std::to_string(d);
      fs::create_directories(sub);
      for (int f = 0; f < 100; ++f)
        WriteSample(sub + "/file" + std::to_string(f) + ".cpp", 20000, uint32_t(d * 100 + f));
    }
    RunDirect(dir, "zip -q -6 -r tree.zip tree");
    RunDirect(dir, "zip -q -0 -r stored.zip tree");
    // These first extractions are not reported. They put the files in place, so that the measured
    // runs below overwrite existing files rather than create them.
    RunDirect(dir, mox + " extract -q --paths -o -d xm tree.zip");
    RunDirect(dir, "unzip -qo tree.zip -d xu");
    TRun m = RunDirect(dir, mox + " extract -q --paths -o -d xm tree.zip", 5);
    TRun u = RunDirect(dir, "unzip -qo tree.zip -d xu", 5);
    TimeRow("re-extract 5,000 files over existing ones", "moxzip", m, Ratio(m, u, "<= 1.2x"));
    TimeRow("re-extract 5,000 files over existing ones", "unzip -o", u);
    std::FILE* small = std::fopen((dir + "/small.txt").c_str(), "wb");
    std::fputs("a small file\n", small);
    std::fclose(small);
    // Each tool changes its own copy, and stored.zip stays as it was for the listing rows.
    fs::copy_file(dir + "/stored.zip", dir + "/add_m.zip");
    fs::copy_file(dir + "/stored.zip", dir + "/add_z.zip");
    TRun am, az;
    // Every add needs an archive without small.txt, so an unreported removal follows each one. A
    // repeat count passed to RunDirect could not do this: from the second run on, the add would
    // replace an entry. The quickest of the nine passes is kept for each tool.
    for (int i = 0; i < 9; ++i) {
      TRun a = RunDirect(dir, mox + " add -q add_m.zip small.txt");
      RunDirect(dir, mox + " remove add_m.zip small.txt");
      TRun b = RunDirect(dir, "zip -q add_z.zip small.txt");
      RunDirect(dir, "zip -q -d add_z.zip small.txt");
      // The first pass is taken whatever a fresh TRun holds; later ones must beat it.
      if (i == 0 || a.Seconds < am.Seconds) am = a;
      if (i == 0 || b.Seconds < az.Seconds) az = b;
    }
    TimeRow("add one small file to 5,000 entries, 100 MB", "moxzip", am, Ratio(am, az, "<= 0.05x"));
    TimeRow("add one small file to 5,000 entries, 100 MB", "zip", az);
    TRun lm = RunDirect(dir, mox + " list stored.zip", 20);
    TRun lu = RunDirect(dir, "unzip -l stored.zip", 20);
    TimeRow("list 5,000 entries, 100 MB", "moxzip", lm, Ratio(lm, lu, "<= 1.0x"));
    TimeRow("list 5,000 entries, 100 MB", "unzip -l", lu);
  }
  // --- 70,000 entries (a Zip64 end record) ---------------------------------------
  if (wanted("many")) {
    // 70,000 is more than the 65,535 entries a plain end record can count. The files are spread
    // over 70 folders, d0 to d69, and each folder is created when its first file comes up.
    for (int i = 0; i < 70000; ++i) {
      const std::string sub = dir + "/many/d" + std::to_string(i / 1000);
      if (i % 1000 == 0) fs::create_directories(sub);
      std::FILE* f = std::fopen((sub + "/f" + std::to_string(i) + ".txt").c_str(), "wb");
      std::fprintf(f, "file %d\n", i);
      std::fclose(f);
    }
    // zip runs inside the folder but writes its archive one level up, so the archive is not part
    // of its own input.
    RunDirect(dir + "/many", "zip -q -r ../many_zip.zip .");
    RunDirect(dir, mox + " add -q many_mox.zip many");
    for (const char* a : {"many_zip.zip", "many_mox.zip"}) {
      const std::string job = std::string("list 70,000 entries (") + a + ")";
      TRun lm = RunDirect(dir, mox + " list " + a, 20);
      TRun lu = RunDirect(dir, std::string("unzip -l ") + a, 20);
      TimeRow(job.c_str(), "moxzip", lm, Ratio(lm, lu, "<= 1.0x"));
      TimeRow(job.c_str(), "unzip -l", lu);
    }
    std::FILE* small = std::fopen((dir + "/small.txt").c_str(), "wb");
    std::fputs("a small file\n", small);
    std::fclose(small);
    TRun am, az;
    // The same add and remove cycle as in the tree section, on the listed archives themselves. It
    // must come after the listing rows, which would otherwise read archives that had already been
    // rewritten.
    for (int i = 0; i < 5; ++i) {
      TRun a = RunDirect(dir, mox + " add -q many_mox.zip small.txt");
      RunDirect(dir, mox + " remove many_mox.zip small.txt");
      TRun b = RunDirect(dir, "zip -q many_zip.zip small.txt");
      RunDirect(dir, "zip -q -d many_zip.zip small.txt");
      if (i == 0 || a.Seconds < am.Seconds) am = a;
      if (i == 0 || b.Seconds < az.Seconds) az = b;
    }
    TimeRow("add one small file to 70,000 entries", "moxzip", am, Ratio(am, az, "none set"));
    TimeRow("add one small file to 70,000 entries", "zip", az);
  }
  // The error code overload keeps a failed clean-up from throwing after the results are printed.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
