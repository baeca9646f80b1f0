// The Jet-style SQL dialect over SQLite: name quoting, the column type vocabulary
// and the translation of statements the callers write (CREATE TABLE with COUNTER,
// TEXT(n), MEMO, LONGBINARY, ...; [bracketed] names; #dates#) into SQLite's.
#pragma once

#include <string>
#include <string_view>

#include "platform/ado/AdoConsts.h"

namespace Ado {

// "name" with inner double quotes doubled: safe for any text.
std::string QuoteIdentifier(std::string_view Name);
// A name as callers write it, without one level of [brackets] or "double quotes".
std::string UnquoteName(std::string_view Name);

struct ColumnType {
  DataTypeEnum Type = adVarWChar;
  int DefinedSize = 0;
  int Precision = 0;
  int NumericScale = 0;
  bool Fixed = false;
  bool Long = false;  // BLOB or long text: fetched on demand
};
// The ADO type of a column from its declared type (as SQLite keeps it).
ColumnType ColumnTypeOfDecl(std::string_view DeclaredType);
// The declared type to store for an ADO type (used by the catalog).
std::string DeclOfColumnType(DataTypeEnum Type, int DefinedSize, int Precision = 0,
                             int NumericScale = 0);

// Translates one statement to SQLite's dialect: [a b] -> "a b", #m/d/y# -> 'y-m-d',
// Jet column types in CREATE TABLE / ALTER TABLE ADD to stored declared types
// (COUNTER -> INTEGER PRIMARY KEY AUTOINCREMENT). Strings and quoted names pass
// unchanged. Other statements are translated only for names and dates.
std::string TranslateSql(std::string_view Sql);

}  // namespace Ado
