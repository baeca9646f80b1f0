// The Jet-style SQL dialect the callers write: name quoting, the column type
// vocabulary in both directions and the translation of statements (CREATE TABLE
// with COUNTER, TEXT(n), MEMO, LONGBINARY, ...; [bracketed] names; #dates#) into a
// database's dialect. The canonical declared types ("VARCHAR(255)", "LONGBLOB",
// "INTEGER PRIMARY KEY AUTOINCREMENT" ...) are what the embedded provider stores;
// another dialect writes each of them its own way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/AdoConsts.h"

namespace Ado {

// "name" with inner double quotes doubled: safe for any text.
std::string QuoteIdentifier(std::string_view Name);
// A name as callers write it, without one level of [brackets], `back quotes` or
// "double quotes"; a doubled closing sign inside them is one sign of the name
// ("[we]]ird]" is we]ird).
std::string UnquoteName(std::string_view Name);
// Whether Text (trimmed) is one name between Open and Close, each Close inside it
// doubled: "[we]]ird]" is, "[a].[b]" and "[a]b]" are not.
bool IsQuotedName(std::string_view Text, char Open, char Close);
// The position of the Close sign that ends the quoted name opening at Text[Open]
// (a doubled Close inside it is part of the name); npos when it never ends.
size_t QuotedNameEnd(std::string_view Text, size_t Open, char Close);

struct ColumnType {
  DataTypeEnum Type = adVarWChar;
  int DefinedSize = 0;
  int Precision = 0;
  int NumericScale = 0;
  bool Fixed = false;
  bool Long = false;  // BLOB or long text: fetched on demand
};
// A declared type split into its words and up to two numeric arguments ("NUMERIC(10,
// 2)": "NUMERIC", 10, 2); a missing or unreadable argument is -1.
struct DeclaredTypeParts {
  std::string Base;
  int Args[2] = {-1, -1};
};
DeclaredTypeParts SplitDeclaredType(const std::string& DeclaredType);
// The ADO type of a column from its canonical declared type.
ColumnType ColumnTypeOfDecl(std::string_view DeclaredType);
// The canonical declared type for an ADO type (used by the catalog).
std::string DeclOfColumnType(DataTypeEnum Type, int DefinedSize, int Precision = 0,
                             int NumericScale = 0);

namespace Detail {

struct Token {
  enum Kind { Space, Word, Ident, String, Number, Date, Param, Punct };
  Kind K;
  std::string Text;   // as written
  std::string Value;  // Ident: the bare name; Date: the text between the signs
};
// Strings, quoted and [bracketed] names, #dates#, :params and comments stay whole.
std::vector<Token> Tokenize(std::string_view Sql);

}  // namespace Detail

// How a database writes what Jet-style text holds. The defaults write SQLite's
// dialect: canonical types as they are, names double-quoted, words unchanged.
class SqlDialect {
 public:
  virtual ~SqlDialect() = default;
  // The declared type for a canonical one.
  virtual std::string TypeDecl(const std::string& Canonical) const { return Canonical; }
  // A quoted or bracketed name (Ident token). Created: the statement creates the
  // object so named (a table, column, index or view).
  virtual std::string Name(const Detail::Token& T, bool Created) const;
  // A bare word: a keyword, or a name written bare. Call: "(" follows it (a
  // function's name, or a table's before its column list).
  virtual std::string Word(const Detail::Token& T, bool /*Created*/, bool /*Call*/) const {
    return T.Text;
  }
  // The statement once written, for what needs the whole of it.
  virtual std::string Finish(std::string Sql) const { return Sql; }
  // A literal given as a column's DEFAULT, for a column of the canonical type.
  virtual std::string DefaultLiteral(const std::string& /*Canonical*/,
                                     const std::string& Literal) const {
    return Literal;
  }
};

// Translates one statement: [a b] -> "a b", #m/d/y# -> 'y-m-d', Jet column types in
// CREATE TABLE / ALTER TABLE ADD to declared types (COUNTER -> the dialect's
// counter key). Strings and quoted names pass unchanged. Other statements are
// translated only for names and dates.
std::string TranslateSql(std::string_view Sql, const SqlDialect* Dialect = nullptr);

}  // namespace Ado
