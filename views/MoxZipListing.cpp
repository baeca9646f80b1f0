/*
 * Turns archive entries into lines of text and takes such lines apart again. Stored names first
 * pass through DisplayPath, and its result is cut into folder and file name at the last delimiter.
 * FileListingLine writes the folder twice, before the "=" and as the path field, and
 * SplitFileListingLine relies on that repetition to find the field borders. A change to the order
 * or number of fields written must therefore be matched in SplitTail.
 */
#include "views/MoxZipListing.h"

#include <cmath>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "zip/MoxZip.h"

std::string DisplayPath(const std::string& StoredName) {
  // Must run before the single slashes are replaced, or "a//b" would end up with two separators
  // instead of one.
  std::string s = StringReplace(StoredName, "//", "\\", rfReplaceAll);
  for (char& c : s)
    if (c == '/') c = '\\';
  // "C:/docs/a.txt" is "C:\docs\a.txt" by now and becomes "docs\a.txt".
  if (size_t p = s.find(":\\"); p != std::string::npos) s.erase(0, p + 2);
  return s;
}

static size_t FolderLength(const std::string& Path) {
  size_t p = Path.find_last_of("\\:");
  return p == std::string::npos ? 0 : p + 1;
}

std::string DisplayFolderPart(const std::string& Path) {
  return Path.substr(0, FolderLength(Path));
}

std::string DisplayFilePart(const std::string& Path) {
  return Path.substr(FolderLength(Path));
}

std::string RatioText(uint64_t Unpacked, uint64_t Packed) {
  if (Unpacked == 0) return "0";
  // Working in floating point lets an entry that grew give a negative ratio: 100 bytes packed to
  // 112 give -12.
  long double r = (1.0L - static_cast<long double>(Packed) / Unpacked) * 100.0L;
  return Format("%2d", {static_cast<long long>(std::llround(r))});
}

std::string FileListingLine(const TMoxZipEntriesEntry& Entry) {
  std::string path = DisplayPath(Entry.FileName());
  std::string folder = DisplayFolderPart(path);
  std::string line;
  line.reserve(path.size() + folder.size() + Entry.EntryComment().size() + 64);
  line += folder;
  line += '=';
  line += DisplayFilePart(path);
  line += '\t';
  line += folder;
  line += '\t';
  line += DateTimeToStr(Entry.ModifiedTime());
  line += '\t';
  line += std::to_string(Entry.UnpackedSize());
  line += '\t';
  line += std::to_string(Entry.PackedSize());
  line += '\t';
  line += RatioText(Entry.UnpackedSize(), Entry.PackedSize());
  line += '\t';
  line += Entry.EntryComment();
  line += '\t';
  line += IntToHex(Entry.CrcValue(), 8);
  line += '\t';
  // The TAB after it is written either way, so an unencrypted entry keeps an empty field here.
  if (Entry.Encrypted()) line += "Encrypted";
  line += '\t';
  // Written as a signed number, so attributes with the top bit set come out negative: 0x81A40000
  // becomes -2119958528.
  line += std::to_string(static_cast<int32_t>(Entry.ExternalAttributes()));
  return line;
}

void BuildTreeListing(const TMoxZipEntries& Entries, TStrings& Listing) {
  Listing.BeginUpdate();
  Listing.Clear();
  for (int i = 0; i < Entries.Count(); ++i)
    Listing.AddData(DisplayPath(Entries.Items(i)->FileName()), i);
  Listing.EndUpdate();
}

void BuildFileListing(const TMoxZipEntries& Entries, TStrings& Listing) {
  Listing.BeginUpdate();
  Listing.Clear();
  for (int i = 0; i < Entries.Count(); ++i) Listing.Add(FileListingLine(*Entries.Items(i)));
  Listing.EndUpdate();
}

void BuildTreeListing(const TMoxZip& Zip, TStrings& Listing) {
  if (Zip.IsZipFile())
    BuildTreeListing(*Zip.Entries(), Listing);
  else
    Listing.Clear();
}

void BuildFileListing(const TMoxZip& Zip, TStrings& Listing) {
  if (Zip.IsZipFile())
    BuildFileListing(*Zip.Entries(), Listing);
  else
    Listing.Clear();
}

namespace {

// Empty pieces are kept, so the result has one piece more than there are TABs and is never empty.
std::vector<std::string> SplitTabs(std::string_view S) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t t = S.find('\t', start);
    if (t == std::string_view::npos) {
      out.emplace_back(S.substr(start));
      return out;
    }
    out.emplace_back(S.substr(start, t - start));
    start = t + 1;
  }
}

bool IsDigits(const std::string& S) {
  if (S.empty()) return false;
  for (char c : S)
    if (c < '0' || c > '9') return false;
  return true;
}

// The fields after the path: date, size, compressed size, ratio, comment (which
// may hold TABs), CRC, encrypted, attributes.
bool SplitTail(std::string_view Tail, TFileListingFields& R) {
  std::vector<std::string> t = SplitTabs(Tail);
  // The digit checks on both sizes reject a folder match that merely occurs inside a file name.
  if (t.size() < 8 || !IsDigits(t[1]) || !IsDigits(t[2])) return false;
  size_t n = t.size();
  std::string comment = t[4];
  // The last three fields are counted from the end, so surplus pieces belong to the comment. With
  // "a TAB b" as comment there are 9 pieces, and piece 5 is joined back on.
  for (size_t i = 5; i < n - 3; ++i) comment += "\t" + t[i];
  R.Fields.insert(R.Fields.end(), {t[0], t[1], t[2], t[3], comment, t[n - 3], t[n - 2]});
  R.Attributes = t[n - 1];
  return true;
}

// Tries each "=" that can end a folder, then each repetition of that folder between TABs, until
// the rest parses. For folder "a=b\" the first "=" follows "a" and is skipped; the second follows
// "\" and fits. R changes only on success.
bool SplitByFolder(const std::string& Line, TFileListingFields& R) {
  for (size_t eq = Line.find('='); eq != std::string::npos; eq = Line.find('=', eq + 1)) {
    // A folder part is empty or ends with a delimiter.
    if (eq > 0 && Line[eq - 1] != '\\' && Line[eq - 1] != ':') continue;
    std::string needle = "\t" + Line.substr(0, eq) + "\t";
    for (size_t q = Line.find(needle, eq + 1); q != std::string::npos;
         q = Line.find(needle, q + 1)) {
      TFileListingFields f;
      f.Name = Line.substr(0, eq);
      f.FileName = Line.substr(eq + 1, q - eq - 1);
      f.Fields.push_back(f.Name);
      f.HasTab = true;
      if (SplitTail(std::string_view(Line).substr(q + needle.size()), f)) {
        R = std::move(f);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

TFileListingFields SplitFileListingLine(const std::string& Line) {
  TFileListingFields r;
  if (SplitByFolder(Line, r)) return r;
  size_t eq = Line.find('=');
  std::string_view value = Line;
  if (eq != std::string::npos) {
    r.Name = Line.substr(0, eq);
    value = value.substr(eq + 1);
  }
  size_t tab = value.find('\t');
  if (tab == std::string_view::npos) {
    r.FileName = std::string(value);
    return r;
  }
  r.HasTab = true;
  r.FileName = std::string(value.substr(0, tab));
  r.Fields = SplitTabs(value.substr(tab + 1));
  // The last piece becomes Attributes and must be moved out before it is popped. A line with a
  // single TAB thus ends with no Fields.
  r.Attributes = std::move(r.Fields.back());
  r.Fields.pop_back();
  return r;
}
