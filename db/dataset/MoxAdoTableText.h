// Text forms the dataset writes and reads: quoted names, GUID text, the record
// buffer's time-stamp text, locale-neutral numbers and the SQL statement with its
// parameter values substituted. Everything here is pure text work so that the
// rules that keep outside values from changing a statement live in one place.
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Params.h"
#include "platform/rtl/DateTime.h"

// Characters that may belong to an identifier: "_", ASCII letters and digits, and
// every byte from 128 up (the bytes of non-ASCII letters in UTF-8 text).
using TIdentChars = std::bitset<256>;
TIdentChars MakeIdentChars();

// A name as the provider reads it: unchanged unless UseBrackets; then each
// "."-separated part is enclosed in Open and Close, with every Close sign inside
// the part doubled (nothing else is escaped), so "dbo.Order Lines" becomes
// "[dbo].[Order Lines]" and "a]b" becomes "[a]]b]".
std::string QuoteName(std::string_view Name, bool UseBrackets, std::string_view Open,
                      std::string_view Close);
// One part of a name for use between the bracket signs: Close doubled.
std::string EscapeNamePart(std::string_view Part, std::string_view Close);
// A stored query's name between double quotes, inner double quotes doubled.
std::string DoubleQuoteName(std::string_view Name);

// 16 bytes as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case (the first three
// groups little-endian, as a GUID is held in memory); empty for any other length
// and for the null GUID.
std::string GuidBytesToText(std::string_view Bytes);
// The reverse; text that is no GUID raises EConvertError.
std::string GuidTextToBytes(std::string_view Text);
bool IsGuidText(std::string_view Text);

// The record buffer's date-time text: day number, one blank, milliseconds.
std::string DateTimeToStampText(TDateTime Value);
std::string TimeStampToText(const TTimeStamp& Stamp);
// Both parts as integers; false for text of any other shape.
bool StampTextToTimeStamp(std::string_view Text, TTimeStamp& Stamp);
// False when the text is no stamp or not a valid date-time.
bool StampTextToDateTime(std::string_view Text, TDateTime& Value);
// "m/d/yyyy[ h:n:s]" (a column default) to stamp text; "" when it does not parse.
std::string DefaultDateToStampText(std::string_view Text);

// A double as a record buffer line holds it, in this process's number format:
// FloatToStr's text when its 15 digits read back to the same value, else the
// shortest text that does (up to 17 digits), so no digit is lost on the way
// from the recordset to the post.
std::string FloatToBufferText(double Value);

// Every single quote doubled.
std::string QuoteSqlString(std::string_view S);
// The locale's decimal separator becomes ".", its thousands separator is dropped.
std::string NormalizeNumberText(std::string_view S, const TFormatSettings& FS = FormatSettings());

// The statement with parameter values written in: see BuildSqlText in
// MoxAdoTableText.cpp for the forms. Raises EConvertError for a value that its
// parameter's type cannot carry (text in an integer parameter, say).
std::string BuildSqlText(const std::string& Sql, const TParams& Params, bool ParamCheck,
                         const TIdentChars& IdentChars);
// The literal a parameter's value is written as.
std::string ParamLiteral(const TParam& Param);
