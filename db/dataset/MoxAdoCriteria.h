// Criteria text the dataset writes for the recordset's Filter and Find: key
// lists, the literals outside values become, and one term per key field. Every
// user or key value reaches criteria text through CriteriaLiteral, so that no
// value can change what the criteria say.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbTypes.h"
#include "platform/db/Variant.h"
#include "platform/rtl/FormatSettings.h"

class TField;

// Every ";" ends a name; names are trimmed; two ";" in a row give an empty name.
std::vector<std::string> SplitKeyFields(std::string_view Text);
// The elements of an array, or the single value.
std::vector<TVariant> KeyValueList(const TVariant& Values);

// How a literal is compared: equal to the text, beginning with it, containing it.
enum TCriteriaMatch { cmEqual, cmPrefix, cmContains };
// The text as a quoted literal, every quote doubled. For cmPrefix and cmContains
// it is a LIKE pattern whose wildcards and "[" are bracketed so that they match
// themselves, with "%" added after (and before) the text.
std::string CriteriaLiteral(std::string_view Text, TCriteriaMatch Match = cmEqual);
// "<Name> LIKE '%<Text>%'": rows whose Name contains Text (letters folded).
std::string ContainsCriteria(std::string_view Name, std::string_view Text);

// Date and time text cleaned before it is parsed: the year abbreviation E3 2E
// dropped, every character but digits, "/" and the locale's separators blanked,
// blanks collapsed, one blank kept before the time; an AM/PM designator is kept
// after the time.
std::string NormalizeDateText(std::string_view S, const TFormatSettings& FS = FormatSettings());

// Field types whose key values are compared as quoted text (strings, memos, BLOBs).
bool IsCriteriaTextType(TFieldType T);

// Which builder: key criteria (Lookup) or locate criteria (Locate, FindRecord);
// they differ in the options they honour and in their error text.
enum TKeyCriteria { kcKey, kcLocate };
using TNameQuoter = std::function<std::string(const std::string&)>;
// "(<name> <comparison>)" per field, joined by " AND ". A Null value compares with
// NULL; numbers and dates are parsed from text and written in the criteria's own
// forms, so a value that is no number or date raises EConvertError rather than
// reaching the text. Unsupported field types raise EDatabaseError.
std::string BuildKeyCriteria(const std::vector<TField*>& Fields,
                             const std::vector<TVariant>& Values, TLocateOptions Options,
                             TKeyCriteria Kind, const TNameQuoter& Quote,
                             const TFormatSettings& FS = FormatSettings());
