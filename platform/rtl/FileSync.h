// Flushing to stable storage: a file's data, and a folder's entries (so that a
// rename or a new name in it survives a power loss).
#pragma once

#include <string_view>

// False when the file cannot be opened or flushed.
bool FlushFileToDisk(std::string_view FileName);
bool FlushDirectoryToDisk(std::string_view Directory);
