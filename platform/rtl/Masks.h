// File-name masks: "*" any run, "?" one character, "[abc]" a set, "[a-z]" a range,
// "[!…]" the complement; letter case is ignored.
#pragma once

#include <string_view>

// Raises EMaskException "'<mask>' is an invalid mask at (<position>)" for an
// unclosed set or a dangling range.
bool MatchesMask(std::string_view FileName, std::string_view Mask);
