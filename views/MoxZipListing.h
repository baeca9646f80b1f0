// Listings: the only form in which archive contents reach the browser views. A
// tree listing holds one display path per entry; a file listing one line of
// "folder=" and TAB-separated fields per entry. Both keep entry order, so line
// positions are entry indexes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"

class TMoxZip;
class TMoxZipEntries;
class TMoxZipEntriesEntry;

// The stored name with "\" separators and without a drive prefix: "//" and then
// "/" become "\", and everything up to the first ":\" is dropped.
std::string DisplayPath(const std::string& StoredName);
// Everything up to and including the last "\" or ":" (empty at the archive root),
// and the rest (empty for a folder entry).
std::string DisplayFolderPart(const std::string& Path);
std::string DisplayFilePart(const std::string& Path);

// (1 - Packed / Unpacked) * 100 rounded to a whole number (halves away from
// zero), at least two characters wide; "0" when Unpacked is 0.
std::string RatioText(uint64_t Unpacked, uint64_t Packed);

// One line per entry: its display path, the entry index as the line's data.
void BuildTreeListing(const TMoxZipEntries& Entries, TStrings& Listing);
// One line per entry (no data): folder part "=" file name, path, date, size,
// compressed size, ratio, comment, CRC, "Encrypted" or empty, attributes, the
// fields separated by single TABs.
void BuildFileListing(const TMoxZipEntries& Entries, TStrings& Listing);
std::string FileListingLine(const TMoxZipEntriesEntry& Entry);
// The same for the open archive of a component; empty when none is open.
void BuildTreeListing(const TMoxZip& Zip, TStrings& Listing);
void BuildFileListing(const TMoxZip& Zip, TStrings& Listing);

// A file listing line taken apart. Name is the folder before the "="; Fields[n-1]
// is field n counted from the path (1) on; Attributes is the text after the last
// TAB.
struct TFileListingFields {
  std::string Name;
  std::string FileName;
  std::vector<std::string> Fields;
  std::string Attributes;
  bool HasTab = false;  // false: the line holds no TAB after its "=" at all
};

// Lines in the listing's own shape are split by the folder text, which the path
// field repeats, so a "=" inside the folder or a TAB inside the folder, the file
// name or the comment leaves every field in its place. Other lines are split at
// their first "=" and then at each TAB.
TFileListingFields SplitFileListingLine(const std::string& Line);
