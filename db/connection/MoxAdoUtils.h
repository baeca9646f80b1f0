// Text routines shared by the connection and the dataset: quote stripping,
// connection-string items (split, join, safe quoting of values), the locale-name
// table, the type sizes of field definitions and the tidying of stored-query text.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/Strings.h"

// One leading and one trailing double quote, each removed only when present.
std::string StripDoubleQuotes(std::string_view S);
// The same for single quotes (default expressions such as 'abc').
std::string StripQuotes(std::string_view S);
// One leading "[" and one trailing "]", each removed only when present.
std::string StripBrackets(std::string_view S);

// Splits a connection string into name=value lines (Items is cleared first).
// A ";" inside double quotes does not split; empty pieces (";;") are skipped and
// the walk goes on; pieces without "=" are dropped; blanks around names and
// values are trimmed. Quotes stay in the values.
void ParseConnectionString(std::string_view Text, TStrings& Items);
// The items joined with ";", no trailing separator.
std::string JoinConnectionItems(const TStrings& Items);
// A value as it may stand in a connection string: enclosed in double quotes, with
// inner double quotes doubled, when it holds ";", a quote or blanks at its edges,
// so that it can never end its item or start another one.
std::string QuoteConnectionValue(std::string_view Value);
// The inverse for a value read from a connection string: a value enclosed in
// double quotes loses them and has its doubled quotes undone; any other value
// loses a stray leading or trailing quote (StripDoubleQuotes).
std::string UnquoteConnectionValue(std::string_view Value);
// True for provider property names that hold a secret ("Password",
// "Jet OLEDB:Database Password", ...).
bool IsPasswordName(std::string_view Name);

// The collation name of a locale identifier, empty for one not in the table.
std::string LocaleIdToName(long long LocaleID);

// The size a field definition gets for an ADO data type: the defined size for the
// text, binary and variable kinds and for arrays, 0 for fixed-size types.
int AdoTypeSize(int AdoType, int DefinedSize);

// Removes the empty lines that a doubled line break leaves in a stored query's text
// (CR LF CR LF, LF LF, CR CR become one break); every other character stays.
std::string ReduceDoubleLineBreaks(std::string_view S);
