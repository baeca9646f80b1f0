// The server provider's catalog: tables, views, columns, keys and indexes of the
// session's current schema, read from the server's system catalogs. Names are
// compared without regard to case, the exact spelling preferred.
#include <algorithm>

#include "platform/ado/postgresql/PgSession.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado::Detail {

namespace {

// Appended to a FROM clause that ends with pg_class under the alias c. It opens the WHERE clause
// itself, so callers add their own conditions with AND. A table of another schema is not found
// even when its name matches.
constexpr const char* kInSchema =
    " JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema()";

// A server default as the catalog text reads it: casts gone, Booleans as 1 and 0,
// the clock functions by their SQL names.
std::string NeutralDefault(std::string D) {
  // Casts are peeled from the right, one per turn, with a pair of enclosing brackets after each:
  // ('now'::text)::date becomes ('now'::text), then 'now'::text, then 'now'. The result is
  // compared with the known words only when no cast is left.
  D = Trim(D);
  // 'abc'::character varying, 0::smallint, ...
  for (;;) {
    size_t Cast = D.rfind("::");
    if (Cast == std::string::npos) break;
    // An odd number of quotes before the mark puts it inside a literal: in 'a::b' one quote
    // precedes it, so the text stays whole. A doubled quote counts as two and leaves the parity as
    // it was.
    bool InString = std::count(D.begin(), D.begin() + static_cast<long>(Cast), '\'') % 2 == 1;
    if (InString) break;
    D = Trim(D.substr(0, Cast));
    if (D.size() >= 2 && D.front() == '(' && D.back() == ')') D = Trim(D.substr(1, D.size() - 2));
  }
  if (SameText(D, "true")) return "1";
  if (SameText(D, "false")) return "0";
  if (SameText(D, "now()") || SameText(D, "CURRENT_TIMESTAMP") || SameText(D, "LOCALTIMESTAMP"))
    return "CURRENT_TIMESTAMP";
  if (SameText(D, "CURRENT_DATE")) return "CURRENT_DATE";
  if (SameText(D, "CURRENT_TIME") || SameText(D, "LOCALTIME")) return "CURRENT_TIME";
  return D;
}

// Compares with the exact words that format_type gives, which are lower case. A key column of one
// of these types can serve as the int64_t row key.
bool IsIntegerDecl(const std::string& Decl) {
  return Decl == "integer" || Decl == "bigint" || Decl == "smallint";
}

}  // namespace

// The relation kinds are tables, views, materialized views, partitioned and foreign tables.
// Ordering by the equality test, descending, puts true before false, so with both "Orders" and
// "orders" present the spelling asked for wins. Canonical is written only when a relation is
// found; otherwise the answer is InvalidOid.
Oid PgSession::RelationOf(const std::string& Table, std::string* Canonical) {
  PgResult R = Query(std::string("SELECT c.oid, c.relname FROM pg_class c") + kInSchema +
                         " AND c.relkind IN ('r', 'v', 'm', 'p', 'f') AND lower(c.relname) = "
                         "lower($1) ORDER BY c.relname = $1 DESC LIMIT 1",
                     {Table});
  if (PQntuples(R) == 0) return InvalidOid;
  if (Canonical) *Canonical = PQgetvalue(R, 0, 1);
  return static_cast<Oid>(std::strtoul(PQgetvalue(R, 0, 0), nullptr, 10));
}

std::vector<TableEntry> PgSession::ListTables() {
  std::vector<TableEntry> Out;
  PgResult R = Query(std::string("SELECT c.relname, c.relkind, CASE WHEN c.relkind IN ('v', 'm') "
                                 "THEN pg_get_viewdef(c.oid) END FROM pg_class c") +
                     kInSchema + " AND c.relkind IN ('r', 'v', 'm', 'p', 'f') ORDER BY c.relname");
  for (int I = 0; I < PQntuples(R); ++I) {
    std::string Name = PQgetvalue(R, I, 0);
    char Kind = PQgetvalue(R, I, 1)[0];
    bool View = Kind == 'v' || Kind == 'm';
    std::string Type = View ? "VIEW" : "TABLE";
    if (SameText(Name, kCatalogTable)) Type = "SYSTEM TABLE";
    // The server ends a view's definition with a semicolon, which the loop below takes off, since
    // TableEntry::Sql is the bare body of the statement.
    std::string Sql = View ? Trim(PQgetvalue(R, I, 2)) : std::string();
    while (!Sql.empty() && Sql.back() == ';') Sql.pop_back();
    Out.push_back({Name, Type, Sql});
  }
  return Out;
}

// Uses the same kinds and the same ordering as RelationOf, so that both settle on the same
// relation for a name; keep the two queries in step. IsView is left untouched when nothing is
// found.
std::string PgSession::FindTable(std::string_view Name, bool* IsView) {
  PgResult R = Query(std::string("SELECT c.relname, c.relkind FROM pg_class c") + kInSchema +
                         " AND c.relkind IN ('r', 'v', 'm', 'p', 'f') AND lower(c.relname) = "
                         "lower($1) ORDER BY c.relname = $1 DESC LIMIT 1",
                     {std::string(Name)});
  if (PQntuples(R) == 0) return {};
  char Kind = PQgetvalue(R, 0, 1)[0];
  if (IsView) *IsView = Kind == 'v' || Kind == 'm';
  return PQgetvalue(R, 0, 0);
}

std::vector<TableColumn> PgSession::TableColumns(const std::string& Table) {
  std::vector<TableColumn> Out;
  std::string Canon;
  Oid Rel = RelationOf(Table, &Canon);
  // An unknown table gives an empty list rather than an error, and KeyOf then answers a key that
  // is not Keyed.
  if (Rel == InvalidOid) return Out;
  // Besides name, type, NOT NULL and default, each row tells whether the column is a counter (an
  // identity, or a default that calls nextval), its 1-based place in the primary key (0 when it is
  // not part of it), and how many columns that key has. The loop reads these by position, so the
  // order of the select list matters.
  PgResult R = Query(
      "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
      "pg_get_expr(d.adbin, d.adrelid), a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, "
      "d.adrelid), '') LIKE 'nextval(%', "
      "coalesce((SELECT k.n FROM pg_index i, unnest(i.indkey) WITH ORDINALITY k(attnum, n) "
      "WHERE i.indrelid = a.attrelid AND i.indisprimary AND k.attnum = a.attnum), 0), "
      "(SELECT count(*) FROM pg_index i, unnest(i.indkey) k(attnum) WHERE i.indrelid = "
      "a.attrelid AND i.indisprimary) "
      "FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = "
      "a.attnum WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped ORDER BY "
      "a.attnum",
      {std::to_string(Rel)});
  for (int I = 0; I < PQntuples(R); ++I) {
    TableColumn C;
    C.Info.Name = PQgetvalue(R, I, 0);
    C.DeclType = PQgetvalue(R, I, 1);
    C.NotNull = std::string(PQgetvalue(R, I, 2)) == "t";
    bool Counter = std::string(PQgetvalue(R, I, 4)) == "t";
    // The nextval call behind a counter is not reported as a default: such a column shows up as
    // AutoIncrement with HasDefault false and DefaultSql empty.
    C.HasDefault = !PQgetisnull(R, I, 3) && !Counter;
    C.DefaultSql = C.HasDefault ? NeutralDefault(PQgetvalue(R, I, 3)) : std::string();
    C.PrimaryKeyOrder = std::atoi(PQgetvalue(R, I, 5));
    int KeyColumns = std::atoi(PQgetvalue(R, I, 6));
    SetColumnType(C, TypeOfDecl(C.DeclType), Canon);
    // Only a key of one integer column can stand for the row. With a key of two columns KeyColumns
    // is 2, so neither becomes the alias, though both keep their PrimaryKeyOrder.
    if (KeyColumns == 1 && C.PrimaryKeyOrder == 1 && IsIntegerDecl(C.DeclType)) {
      C.RowIdAlias = true;
      C.Info.Key = true;
      C.Info.Attributes |= adFldKeyColumn;
      C.Info.Attributes &= ~(adFldIsNullable | adFldMayBeNull);
    }
    if (Counter) {
      // A counter is the Jet's long integer that numbers itself.
      C.Info.AutoIncrement = true;
      // These values replace what SetColumnType filled in, so they have to come after it. DeclType
      // keeps the server's own word for the type.
      C.Info.Type = adInteger;
      C.Info.DefinedSize = 4;
      C.Info.Precision = 10;
    }
    Out.push_back(C);
  }
  return Out;
}

// TableColumns marks at most one column as RowIdAlias, so the loop cannot find two keys. Without
// one, Keyed stays false and both texts stay empty.
TableKey PgSession::KeyOf(const std::string& Table) {
  TableKey K;
  for (auto& C : TableColumns(Table))
    if (C.RowIdAlias) {
      K.Keyed = true;
      K.KeyColumn = C.Info.Name;
      K.KeyExpr = QuoteIdentifier(C.Info.Name);
    }
  return K;
}

std::vector<IndexEntry> PgSession::TableIndexes(const std::string& Table) {
  std::vector<IndexEntry> Out;
  Oid Rel = RelationOf(Table);
  if (Rel == InvalidOid) return Out;
  std::map<std::string, int> Flags;
  // The query would fail on a database that has no catalog table, so its presence is tested first.
  // The flags are kept under upper-case names to match without regard to case.
  if (CatalogExists()) {
    PgResult F = Query(std::string("SELECT Name, Flags FROM ") + kCatalogTable +
                           " WHERE Kind = 'I' AND lower(Parent) = lower($1)",
                       {Table});
    for (int I = 0; I < PQntuples(F); ++I)
      Flags[UpperCase(PQgetvalue(F, I, 0))] = std::atoi(PQgetvalue(F, I, 1));
  }
  // The join to pg_attribute drops index parts that are expressions, as they have no attribute
  // number. indoption counts from 0 and k.n from 1, hence the subtraction; its lowest bit marks a
  // descending column. The ordering keeps the rows of one index together and in column order,
  // which the loop below relies on.
  PgResult R = Query(
      "SELECT ic.relname, i.indisprimary, i.indisunique, "
      "NOT EXISTS (SELECT 1 FROM pg_constraint con WHERE con.conindid = i.indexrelid), "
      "a.attname, (i.indoption[(k.n - 1)::int] & 1) = 1 "
      "FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid, "
      "unnest(i.indkey) WITH ORDINALITY k(attnum, n) "
      "JOIN pg_attribute a ON a.attnum = k.attnum "
      "WHERE i.indrelid = $1::oid AND a.attrelid = i.indrelid "
      "ORDER BY i.indisprimary DESC, ic.relname, k.n",
      {std::to_string(Rel)});
  for (int I = 0; I < PQntuples(R); ++I) {
    std::string Name = PQgetvalue(R, I, 0);
    bool Primary = std::string(PQgetvalue(R, I, 1)) == "t";
    // The key of a table is its "PrimaryKey", whatever the server calls it.
    std::string Shown = Primary ? std::string("PrimaryKey") : Name;
    if (Out.empty() || Out.back().Name != Shown) {
      IndexEntry E;
      E.Name = Shown;
      // Bit 1 of the flags in the catalog table can mark an index as primary although the server
      // does not.
      E.Primary = Primary || (Flags.count(UpperCase(Name)) && Flags[UpperCase(Name)] & 1);
      E.Unique = std::string(PQgetvalue(R, I, 2)) == "t";
      // An index that belongs to a constraint is not Declared: the server refuses to drop it on
      // its own.
      E.Declared = std::string(PQgetvalue(R, I, 3)) == "t";
      Out.push_back(E);
    }
    Out.back().Columns.push_back({PQgetvalue(R, I, 4), std::string(PQgetvalue(R, I, 5)) == "t"});
  }
  return Out;
}

// The UPDATE right decides the answer, and an unknown table counts as not writable. The oid is
// passed on, so the name needs no quoting for the server's function.
bool PgSession::MayWrite(const std::string& Table) {
  Oid Rel = RelationOf(Table);
  if (Rel == InvalidOid) return false;
  PgResult R = Query("SELECT has_table_privilege($1::oid, 'UPDATE')", {std::to_string(Rel)});
  return PQntuples(R) > 0 && PQgetvalue(R, 0, 0)[0] == 't';
}

// Parent takes part in the primary key and so cannot be NULL; it defaults to an empty text
// instead. The names are unquoted here and in the query of TableIndexes, so the server folds both
// the same way.
std::string PgSession::CatalogTableSql() {
  return std::string("CREATE TABLE ") + kCatalogTable +
         " (Kind text NOT NULL, Parent text NOT NULL DEFAULT '', Name text NOT NULL, Definition "
         "text, Flags integer NOT NULL DEFAULT 0, DateCreated text, DateModified text, PRIMARY "
         "KEY (Kind, Parent, Name))";
}

// PgStatement::Run calls this after a CREATE, ALTER or DROP has succeeded. The cached names go
// first, whatever was changed; the rest applies to tables only and turns off compression for their
// bytea columns, so that the server can fetch a range of a long value without unpacking all of it.
void PgSession::AfterDdl(std::string_view Sql) {
  CatalogChanged();
  auto T = Tokenize(Sql);
  std::vector<const Token*> Words;
  for (const Token& X : T)
    if (X.K != Token::Space) Words.push_back(&X);
  // CREATE TABLE name ..., ALTER TABLE name ...
  size_t At = 0;
  if (Words.size() < 3 || Words[1]->K != Token::Word || !SameText(Words[1]->Text, "TABLE")) return;
  At = 2;
  // Steps over IF NOT EXISTS: in CREATE TABLE IF NOT EXISTS T the name is then word 5 instead of
  // word 2, counting from 0.
  if (At + 2 < Words.size() && SameText(Words[At]->Text, "IF")) At += 3;
  if (At >= Words.size()) return;
  std::string Name = Words[At]->K == Token::Ident ? Words[At]->Value : Words[At]->Text;
  if (Words[At]->K == Token::Word) Name = LowerCase(Name);  // as the server folds it
  Oid Rel = RelationOf(Name);
  if (Rel == InvalidOid) return;
  // Storage 'x' is the compressing default. Columns already switched no longer match, so a later
  // ALTER TABLE does not set them again.
  PgResult R = Query(
      "SELECT attname FROM pg_attribute WHERE attrelid = $1::oid AND attnum > 0 AND NOT "
      "attisdropped AND atttypid = 'bytea'::regtype AND attstorage = 'x'",
      {std::to_string(Rel)});
  for (int I = 0; I < PQntuples(R); ++I) {
    std::string Sql = "ALTER TABLE " + QuoteIdentifier(RelationName(Rel)) + " ALTER COLUMN " +
                      QuoteIdentifier(PQgetvalue(R, I, 0)) + " SET STORAGE EXTERNAL";
    // Runs through Guarded directly and not as a PgStatement, whose Run would call AfterDdl again.
    // Inside a caller's transaction the savepoint keeps a refusal from spoiling that transaction.
    try {
      Guarded([&] { return PQexec(Conn, Sql.c_str()); });
    } catch (const EOleException&) {
      // An engine that only speaks the protocol may not take the setting: its
      // values stay as it stores them, and a range read may cost it more.
      DebugLogDropped("storing long values out of line");
    }
  }
}

}  // namespace Ado::Detail
