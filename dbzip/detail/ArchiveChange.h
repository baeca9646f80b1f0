// What a change did to an archive, found by comparing the archive as it was with
// the archive as it is: the entries it took away or replaced (their records are
// copied raw from the old archive, nothing is unpacked) and the names it added.
// Entries whose records are the same are left out, wherever they moved to, and so
// are removed entries whose records the old archive does not hold whole.
#pragma once

#include <memory>

#include "dbzip/RowHistory.h"
#include "zip/MoxZip.h"

// Before and After are open on the archive before and after the change; the kept
// records are appended to Records, which the answer refers to. The operation is
// named by what the change did: "Delete", "Replace", "Add" or, for more than one
// kind, "Change".
TRowChange ArchiveChange(TMoxZip& Before, TMoxZip& After, std::shared_ptr<TStream> Records);

// The file list (TMoxDbZip::FileListText) of the archive in Archive, read from its
// directory; empty when it holds no archive.
std::string FileListOfArchive(TStream& Archive);
