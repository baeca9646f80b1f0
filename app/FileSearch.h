// Criteria text built from what the user typed in the search box. The text only
// ever reaches the recordset's filter as a quoted literal of the criteria
// language, never as SQL.
#pragma once

#include <string>

// "Field LIKE '%Text%'": the rows whose Field contains Text, letter case ignored.
// Text stays a literal whatever it holds: every quote is doubled and each
// wildcard of the criteria language (% * _ ?) and the "[" that opens an escape is
// written as a one-character group ("[%]"), which matches that character only.
std::string LikeContainsCriteria(const std::string& Field, const std::string& Text);
