// What the command-line tools over the archive engine share: the listing in its
// table and script forms, name selection, and extraction and adding of trees
// that keep to the folder chosen, whatever the stored names say.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zip/MoxZip.h"

// Names in listings stay on one line and one field.
std::string EscapedName(const std::string& S);
std::string MethodName(uint16_t M);
// DOS attribute letters, then the Unix mode when the entry carries one.
std::string AttrText(const TMoxZipEntriesEntry& E);
// All entries when Names is empty; else those whose stored name equals a name or
// matches it as a mask.
bool EntrySelected(const TMoxZipEntriesEntry& E, const std::vector<std::string>& Names);

// The listing on standard output: a table with totals (Verbose adds comments),
// or with Tsv one tab-separated line per entry: stored name, uncompressed and
// compressed size, method, CRC-32 (8 hex digits), external attributes, encrypted
// (0/1), modification time (YYYY-MM-DDTHH:MM:SS), entry comment.
void PrintListing(TMoxZip& Zip, bool Tsv, bool Verbose);

// A path named on the command line as a stored name: "/" separates (a "\" is a
// name character on this platform), no empty, "." or ".." parts.
std::string StoredNameOfPath(const std::string& Path);

struct TExtractOptions {
  std::string Dir = ".";
  bool Paths = false;      // keep the stored folders (else flat into Dir)
  bool Overwrite = false;  // replace existing files (else skip them)
  bool Quiet = false;
  std::vector<std::string> Names;  // as EntrySelected
  std::string Tool;                // prefix of messages on standard error
};
// Extracts the selected entries below Options.Dir (never through a link there);
// a failed entry does not stop the others. Prints one message naming every
// failed entry and answers how many failed.
int ExtractEntries(TMoxZip& Zip, const TExtractOptions& Options);

// The items of one batch add: each (path, stored name) pair as ListTree gives it,
// a file, or a folder with everything below it (links to folders not followed).
// Unless Quiet, what is left out (pipes, devices) is named on standard error.
std::vector<TAddItem> ListAdds(const std::vector<std::pair<std::string, std::string>>& Named,
                               bool Quiet);
// Names each file on standard error once Zip has added it.
void TellAdded(TMoxZip& Zip);
