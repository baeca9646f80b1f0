// Which stored names may decide where an extraction writes. Names come from the
// archive, that is from outside; a name that climbs out of the chosen folder or
// starts at the root of a drive or of the file system is refused.
#pragma once

#include <string>

// False for an empty name, a name holding a NUL, one that starts with "/" or "\"
// or a drive ("C:"), and one with a ".." segment ("/" and "\" both separate).
bool IsSafeStoredName(const std::string& StoredName);

// A name that may stand alone inside a folder: not empty, not "." or "..", and
// without "/", "\" or NUL.
bool IsPlainFileName(const std::string& Name);
