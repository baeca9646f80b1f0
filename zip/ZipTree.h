// What adding a file or a whole folder puts into an archive: the walk that
// turns a path on disk into the items of one batch add, in an order that makes
// one tree always give one archive.
#pragma once

#include <string>
#include <vector>

#include "zip/MoxZip.h"

// The items for Path stored as StoredName ("/" separates its folders): a file
// alone; a folder as its folder entry (none for an empty StoredName; an entry of
// that name already in the archive is kept) followed by everything below it,
// each folder's names in byte order, names as the disk has them. Path is taken as
// named, else with "\" as a separator (and StoredName then too). Links to folders
// are not followed; pipes, devices, sockets and links that lead nowhere are left
// out and named in Skipped.
// Raises 'File "<Path>" not found!' when Path does not exist, and an error naming
// a folder that cannot be listed.
std::vector<TAddItem> ListTree(const std::string& Path, const std::string& StoredName,
                               std::vector<std::string>* Skipped = nullptr);
