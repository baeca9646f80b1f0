/*
 * Helpers for console programs that list, extract from and add to zip archives. A listing walks
 * the entries by index, turns each into text through the escaping, method and attribute helpers,
 * and gathers it in one buffer that goes to stdout in blocks. Extraction first builds a list of
 * entry indexes with relative target paths, then hands it to the archive in one call, whose
 * callback and report supply the progress lines and the failure count. Progress, skips and errors
 * go to stderr, so they do not mix with a listing on stdout.
 */
#include "tools/zipcli/ZipCli.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string_view>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Masks.h"
#include "platform/rtl/SysUtils.h"
#include "zip/ZipTree.h"

namespace {

// The backslash counts because it opens each escape: left bare, a name holding a backslash and an
// n would read like one holding a line break. The parameter is unsigned since bytes from 0x80 up,
// as in UTF-8 names, could be negative as plain char and pass for control characters.
bool NeedsEscape(unsigned char C) {
  return C == '\\' || C < 0x20 || C == 0x7F;
}

}  // namespace

// Control bytes without a short form become \x and two hex digits, so byte 1 gives \x01. Bytes
// from 0x80 up go through unchanged.
std::string EscapedName(const std::string& S) {
  // Most names hold nothing to escape.
  if (std::none_of(S.begin(), S.end(), [](char c) { return NeedsEscape((unsigned char)c); }))
    return S;
  std::string r;
  for (unsigned char c : S) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '\t')
      r += "\\t";
    else if (c == '\n')
      r += "\\n";
    else if (c == '\r')
      r += "\\r";
    else if (c < 0x20 || c == 0x7F)
      r += "\\x" + IntToHex(c, 2);
    else
      r += char(c);
  }
  return r;
}

std::string MethodName(uint16_t M) {
  switch (M) {
    case 0:
      return "Stored";
    case 8:
      return "Deflated";
    case 9:
      return "Deflate64";
    case 12:
      return "BZip2";
    default:
      return "Method" + IntToStr(M);
  }
}

// Five fixed positions, a letter or '-' in each: a read-only file with the archive bit gives
// "-r--a".
std::string AttrText(const TMoxZipEntriesEntry& E) {
  uint32_t a = E.ExternalAttributes();
  std::string dos;
  dos += (a & faDirectory) || E.Folder() ? 'd' : '-';
  dos += (a & faReadOnly) ? 'r' : '-';
  dos += (a & faHidden) ? 'h' : '-';
  dos += (a & faSysFile) ? 's' : '-';
  dos += (a & faArchive) ? 'a' : '-';
  // The mode sits in the upper 16 bits: 0x81A40000 adds " 100644". That makes 12 characters with
  // the letters, the width the table keeps for this column.
  if (E.MadeOnUnix() && (a >> 16)) {
    char mode[16];
    std::snprintf(mode, sizeof mode, " %06o", unsigned(a >> 16));
    dos += mode;
  }
  return dos;
}

bool EntrySelected(const TMoxZipEntriesEntry& E, const std::vector<std::string>& Names) {
  if (Names.empty()) return true;
  // The plain comparison comes first, so a stored name that itself holds mask characters can still
  // be picked by its exact spelling.
  for (const std::string& n : Names)
    if (E.FileName() == n || MatchesMask(E.FileName(), n)) return true;
  return false;
}

namespace {

// Standard output in large pieces, with the few formats a listing needs written
// by hand: a long listing prints tens of thousands of lines.
class TOutput {
 public:
  // Writes what is still buffered, which also covers the early return after a tab-separated
  // listing.
  ~TOutput() { Flush(); }
  TOutput& operator<<(std::string_view S) {
    FText += S;
    // Only this operator checks the size, so numbers, padding and times may carry the buffer past
    // 64 KiB until the next piece of text arrives.
    if (FText.size() >= (64 << 10)) Flush();
    return *this;
  }
  TOutput& operator<<(char C) {
    FText += C;
    return *this;
  }
  TOutput& operator<<(uint64_t V) { return Right(V, 0); }
  // V right-aligned in Width characters.
  TOutput& Right(uint64_t V, size_t Width) {
    // Digits are filled in from the end of the buffer. The largest 64-bit value has 20 of them,
    // and the do loop makes 0 print as "0".
    char b[24];
    char* p = b + sizeof b;
    do *--p = char('0' + V % 10);
    while ((V /= 10) != 0);
    const size_t n = size_t(b + sizeof b - p);
    if (n < Width) FText.append(Width - n, ' ');
    FText.append(p, n);
    return *this;
  }
  // S right-aligned in Width characters.
  TOutput& Right(std::string_view S, size_t Width) {
    if (S.size() < Width) FText.append(Width - S.size(), ' ');
    FText += S;
    return *this;
  }
  // S left-aligned in Width characters.
  TOutput& Left(std::string_view S, size_t Width) {
    FText += S;
    if (S.size() < Width) FText.append(Width - S.size(), ' ');
    return *this;
  }
  // An entry's time as YYYY-MM-DD, Separator, HH:MM:SS.
  TOutput& Time(TDateTime T, char Separator) {
    int y, mo, d, h, mi, sec, ms;
    DecodeDateTime(T, y, mo, d, h, mi, sec, ms);
    // Writes the last two digits of V, so year 2024 comes out as two(20) and then two(2024), which
    // gives "24".
    auto two = [&](int V) {
      FText += char('0' + V / 10 % 10);
      FText += char('0' + V % 10);
    };
    two(y / 100);
    two(y);
    FText += '-';
    two(mo);
    FText += '-';
    two(d);
    FText += Separator;
    two(h);
    FText += ':';
    two(mi);
    FText += ':';
    two(sec);
    return *this;
  }
  void Flush() {
    std::fwrite(FText.data(), 1, FText.size(), stdout);
    FText.clear();
  }

 private:
  std::string FText;
};

}  // namespace

void PrintListing(TMoxZip& zip, bool Tsv, bool Verbose) {
  TMoxZipEntries& entries = *zip.Entries();
  // TOutput writes through stdio, so text still waiting in std::cout has to go out first to keep
  // its place.
  std::cout.flush();
  TOutput out;
  if (Tsv) {
    for (int i = 0; i < entries.Count(); ++i) {
      const TMoxZipEntriesEntry& e = *entries[i];
      // The casts select the number overload; a 16-bit or 32-bit value would otherwise fit the
      // char overload just as well and not compile.
      out << EscapedName(e.FileName()) << '\t' << e.UnpackedSize() << '\t' << e.PackedSize() << '\t'
          << uint64_t(e.Method()) << '\t' << IntToHex(e.CrcValue(), 8) << '\t'
          << uint64_t(e.ExternalAttributes()) << '\t' << (e.Encrypted() ? '1' : '0') << '\t';
      out.Time(e.ModifiedTime(), 'T') << '\t' << EscapedName(e.EntryComment()) << '\n';
    }
    return;
  }
  // The widths add up the row below: 10+1+10+1+4+3 for sizes and ratio, 19 for the time and 2
  // blanks make 50.
  out.Left("    Length       Size Ratio  Date", 50).Left("CRC-32", 10).Left("Method", 10);
  out.Left("Attr", 13) << "Name\n";
  uint64_t total = 0, packed = 0;
  for (int i = 0; i < entries.Count(); ++i) {
    const TMoxZipEntriesEntry& e = *entries[i];
    int ratio = e.UnpackedSize() ? int(100 - (100.0 * e.PackedSize()) / e.UnpackedSize()) : 0;
    out.Right(e.UnpackedSize(), 10) << ' ';
    out.Right(e.PackedSize(), 10) << ' ';
    // A packed size above the unpacked one gives a negative ratio: 1000 bytes packed to 1010 give
    // -1. The number overload is unsigned and would print that as a huge value.
    if (ratio < 0)
      out.Right(std::to_string(ratio), 4);
    else
      out.Right(uint64_t(ratio), 4);
    out << "%  ";
    out.Time(e.ModifiedTime(), ' ') << "  " << IntToHex(e.CrcValue(), 8) << "  ";
    out.Left(MethodName(e.Method()), 8) << "  ";
    out.Left(AttrText(e), 12) << ' ' << EscapedName(e.FileName()) << '\n';
    if (Verbose && !e.EntryComment().empty())
      out << std::string(11, ' ') << EscapedName(e.EntryComment()) << '\n';
    total += e.UnpackedSize();
    packed += e.PackedSize();
  }
  out.Right(total, 10) << ' ';
  out.Right(packed, 10) << std::string(32, ' ') << uint64_t(entries.Count()) << " entries"
                        << (zip.DirectoryRebuilt() ? " (damaged)" : "") << '\n';
  if (Verbose && !zip.CommentBytes().empty()) out << '\n' << zip.CommentBytes() << '\n';
}

// Parts ".." are dropped, not resolved: "./a//../b/" gives "a/b". A path of nothing but such parts
// gives an empty string.
std::string StoredNameOfPath(const std::string& Path) {
  std::string out;
  size_t start = 0;
  while (start <= Path.size()) {
    size_t end = Path.find('/', start);
    if (end == std::string::npos) end = Path.size();
    std::string part = Path.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") out += (out.empty() ? "" : "/") + part;
    start = end + 1;
  }
  return out;
}

// Failures are the entries without a usable name plus those in the archive's report. Exceptions
// other than EZipExtractError pass on to the caller.
int ExtractEntries(TMoxZip& zip, const TExtractOptions& A) {
  zip.SetOverwriteAction(A.Overwrite ? oaOverwriteAll : oaSkip);
  if (!ForceDirectories(A.Dir)) throw Exception("Cannot create the folder " + A.Dir);
  int failures = 0;
  std::vector<TExtractItem> items;
  for (int i = 0; i < zip.Entries()->Count(); ++i) {
    TMoxZipEntriesEntry& e = *zip.Entries()->Items(i);
    if (!EntrySelected(e, A.Names)) continue;
    std::string rel = SafeRelativePath(e.FileName());
    if (!A.Paths) {
      // Flat extraction has no use for folders and keeps what follows the last "/": "docs/a.txt"
      // becomes "a.txt".
      if (e.Folder()) continue;
      size_t p = rel.rfind('/');
      if (p != std::string::npos) rel = rel.substr(p + 1);
    }
    if (rel.empty()) {
      std::cerr << A.Tool + ": skipped " << EscapedName(e.FileName()) << ": no usable name\n";
      ++failures;
      continue;
    }
    // The entry index travels with the path, so the callback can look the entry up again.
    items.push_back({i, rel});
  }
  TExtractReport report;
  report.OnItem = [&](const TExtractItem& Item, TExtractOutcome Outcome) {
    if (A.Quiet || zip.Entries()->Items(Item.Index)->Folder()) return;
    if (Outcome == eoWritten) std::cerr << "  extracted: " << Item.Path << "\n";
    if (Outcome == eoSkipped) std::cerr << "  skipped (exists): " << Item.Path << "\n";
  };
  try {
    zip.ExtractItems(items, A.Dir, &report);
  } catch (const EZipExtractError& ex) {
    std::cerr << A.Tool + ": " << ex.what() << "\n";
    failures += int(report.Failures.size());
  }
  return failures;
}

std::vector<TAddItem> ListAdds(const std::vector<std::pair<std::string, std::string>>& Named,
                               bool Quiet) {
  std::vector<TAddItem> items;
  std::vector<std::string> skipped;
  for (const auto& [path, stored] : Named) {
    std::vector<TAddItem> part = ListTree(path, stored, &skipped);
    // Each part is appended in turn, so the items keep the order of the named paths.
    items.insert(items.end(), std::make_move_iterator(part.begin()),
                 std::make_move_iterator(part.end()));
  }
  if (!Quiet)
    for (const std::string& n : skipped)
      std::cerr << "  skipped (not a regular file): " << n << "\n";
  return items;
}

// The callback holds a reference to Zip, so Zip must stay where it is while the callback is set.
// Folders are passed over in silence.
void TellAdded(TMoxZip& Zip) {
  Zip.OnAddItem = [&Zip](TObject*, const std::string& Name) {
    // The entry just added is the last one.
    const TMoxZipEntries& added = *Zip.Entries();
    if (!added.Items(added.Count() - 1)->Folder()) std::cerr << "  adding: " << Name << "\n";
  };
}
