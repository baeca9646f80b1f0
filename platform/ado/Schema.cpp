// Schema rowsets: one table of definitions, each schema with its columns, the
// number of restrictions it takes and the function that fills its rows from the
// provider's catalog (tables, columns, indexes, stored queries, views, types).
#include <algorithm>
#include <map>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/detail/Internal.h"
#include "platform/rtl/SysUtils.h"

namespace Ado::Detail {

namespace {

// Answers a schema request by turning the provider's catalog into an in-memory, read-only
// Recordset. OpenSchemaRowset looks the schema up in Definitions, builds the columns from it,
// brings the caller's restrictions to a fixed length and hands both to the schema's fill function
// through a Rows object. The fill functions walk the session's tables or stored queries, skip what
// the restrictions exclude and add one row per match. Values are matched to columns by position
// alone, so a column list and its fill function must change together. Catalog and schema name
// columns are reported as Null.
struct SchemaColumn {
  const char* Name;
  DataTypeEnum Type;
};

// The restriction values given, "" where there is none.
using Restrictions = std::vector<std::string>;

// What a fill function works with: the session to read from, the restrictions to test and the
// rowset to add to. It holds references only, so all three must outlive it.
class Rows {
 public:
  Rows(Session& S, const Restrictions& R, RecordsetData& D) : S(S), R(R), D(D) {}
  Session& S;
  const Restrictions& R;
  // A row of values in column order; missing values are Null.
  void Add(std::vector<Variant> Values) {
    // The columns must be in D before the first Add, because their count sets the row's width. A
    // short list is padded at the end: FillColumns passes 18 values for 28 columns, so the last
    // ten become Null. A longer list would be cut without an error.
    RowData Row;
    Row.Values = std::move(Values);
    Row.Values.resize(D.Columns.size(), Variant::Null());
    D.Rows.push_back(std::move(Row));
  }
  // True when restriction I is absent or equals Value (without regard to case).
  bool Pass(size_t I, const std::string& Value) const {
    // An empty restriction counts as absent, so a caller cannot ask for rows whose value is an
    // empty text.
    return I >= R.size() || R[I].empty() || SameText(R[I], Value);
  }

 private:
  RecordsetData& D;
};

// Ties a schema to its layout and its filler. Fill is a plain function pointer, so a filler keeps
// no state of its own and gets everything through Rows.
struct SchemaDefinition {
  SchemaEnum Schema;
  size_t RestrictionCount;
  std::vector<SchemaColumn> Columns;
  void (*Fill)(Rows& Out);
};

// Derives size, precision and flags from the type alone, so a definition needs only a name and a
// type for each column.
ColumnInfo SchemaColumnInfo(const SchemaColumn& Sc) {
  ColumnInfo C;
  C.Name = Sc.Name;
  DataTypeEnum T = Sc.Type;
  C.Type = T;
  // The closing 4 serves the two 4-byte integer types, the only ones in Definitions not named
  // above it. A definition that brings in a new type needs its own case here unless it also takes
  // 4 bytes.
  C.DefinedSize = T == adVarWChar                              ? 255
                  : T == adLongVarWChar                        ? 536870910
                  : T == adBoolean                             ? 2
                  : T == adGUID                                ? 16
                  : T == adDate                                ? 8
                  : T == adSmallInt || T == adUnsignedSmallInt ? 2
                                                               : 4;
  // 255 marks a type without a numeric precision; the integers give their count of decimal digits,
  // 10 for 4 bytes and 5 for 2 bytes.
  C.Precision = T == adInteger || T == adUnsignedInt         ? 10
                : T == adSmallInt || T == adUnsignedSmallInt ? 5
                                                             : 255;
  C.NumericScale = 255;
  // Replaces the ColumnInfo default, which includes adFldUpdatable, so schema columns do not
  // present themselves as writable.
  C.Attributes = adFldIsNullable | adFldMayBeNull;
  if (T == adLongVarWChar) C.Attributes |= adFldLong;
  return C;
}

// Returns exactly Count texts whatever the caller gave. With Count 4, an array of Empty, Empty,
// "Orders" becomes "", "", "Orders", "". Items beyond Count are ignored, and a single value that
// is not an array is taken as the first restriction.
Restrictions ReadRestrictions(const Variant& V, size_t Count) {
  Restrictions Out(Count);
  // No restrictions at all is the usual call; every entry stays "" and so lets all rows through.
  if (V.IsNullOrEmpty()) return Out;
  if (V.GetKind() == Variant::Kind::Array) {
    const auto& Items = V.Items();
    for (size_t I = 0; I < Count && I < Items.size(); ++I)
      if (!Items[I].IsNullOrEmpty()) Out[I] = Items[I].AsString();
  } else if (Count) {
    Out[0] = V.AsString();
  }
  return Out;
}

Variant TextOrNull(const std::string& S) {
  return S.empty() ? Variant::Null() : Variant(S);
}

// An empty date and one that IsoToDate cannot read both become Null, so a bad date in the catalog
// does not stop the rowset.
Variant DateOrNull(const std::string& Iso) {
  TDateTime D;
  if (!Iso.empty() && IsoToDate(Iso, D)) return Variant::FromDate(D);
  return Variant::Null();
}

// The catalog table's dates of tables and views, by upper-case name.
std::map<std::string, std::pair<std::string, std::string>> TableDates(Session& S) {
  // Keys are upper-case because the callers look names up with UpperCase; both sides must fold the
  // same way or the dates come out Null.
  std::map<std::string, std::pair<std::string, std::string>> R;
  // A file need not have the catalog table. The empty map then makes each date Null, while the
  // tables and views themselves are still listed.
  if (!S.CatalogExists()) return R;
  auto Q = S.Prepare(std::string("SELECT Name, DateCreated, DateModified FROM ") + kCatalogTable +
                     " WHERE Kind = 'T'");
  while (Q->Step()) R[UpperCase(Q->Text(0))] = {Q->Text(1), Q->Text(2)};
  return R;
}

// The length for text and binary types, Null for the rest. For text it counts characters, which is
// why FillColumns doubles it to get bytes.
Variant SizeOf(const ColumnInfo& C) {
  switch (C.Type) {
    case adVarWChar:
    case adWChar:
    case adLongVarWChar:
    case adVarBinary:
    case adLongVarBinary:
    case adBinary:
      return Variant(static_cast<int64_t>(C.DefinedSize));
    default:
      return Variant::Null();
  }
}

// Null for types without a numeric precision, so that a 0 or a placeholder in the ColumnInfo does
// not show as a real one.
Variant PrecisionOf(const ColumnInfo& C) {
  switch (C.Type) {
    case adInteger:
    case adSmallInt:
    case adUnsignedTinyInt:
    case adBigInt:
    case adSingle:
    case adDouble:
    case adCurrency:
    case adNumeric:
      return Variant(C.Precision);
    default:
      return Variant::Null();
  }
}

bool IsWideText(DataTypeEnum T) {
  return T == adVarWChar || T == adWChar || T == adLongVarWChar;
}

void FillTables(Rows& Out) {
  std::vector<TableEntry> Tables = Out.S.ListTables();
  // Used twice, for the early exit and in the loop, so both apply the same test: restriction 2 is
  // the table name, 3 the table type.
  auto Passes = [&](const TableEntry& T) { return Out.Pass(2, T.Name) && Out.Pass(3, T.Type); };
  // Asking whether one table exists is common: without a match the catalog's dates
  // are not read.
  if (std::none_of(Tables.begin(), Tables.end(), Passes)) return;
  auto Dates = TableDates(Out.S);
  for (auto& T : Tables) {
    if (!Passes(T)) continue;
    // A table without a catalog entry is still reported, with Null dates.
    auto It = Dates.find(UpperCase(T.Name));
    std::string Cr = It != Dates.end() ? It->second.first : "",
                Md = It != Dates.end() ? It->second.second : "";
    Out.Add({Variant::Null(), Variant::Null(), Variant(T.Name), Variant(T.Type), Variant::Null(),
             Variant::Null(), Variant::Null(), DateOrNull(Cr), DateOrNull(Md)});
  }
}

void FillColumns(Rows& Out) {
  for (auto& T : Out.S.ListTables()) {
    // System tables are left out even when the caller names one.
    if (!Out.Pass(2, T.Name) || T.Type == "SYSTEM TABLE") continue;
    int Ord = 0;
    for (auto& C : Out.S.TableColumns(T.Name)) {
      // Counts before the name test, so the ordinal is the column's place in the table and not in
      // the result: asking for the third column alone still reports 3.
      ++Ord;
      if (!Out.Pass(3, C.Info.Name)) continue;
      std::string Def = JetDefaultText(C);
      // Built from the column's traits. A nullable, variable-length text column that is not
      // auto-increment gets 0x20 + 0x40 + 0x4 = 0x64; a fixed, non-nullable auto-increment column
      // gets just 0x10.
      int Flags = 0;
      if (C.Info.Attributes & adFldFixed) Flags |= 0x10;
      if (C.Info.Attributes & adFldIsNullable) Flags |= 0x20 | 0x40;
      if (C.Long) Flags |= 0x80;
      if (!C.Info.AutoIncrement) Flags |= 0x4;
      Variant Size = SizeOf(C.Info);
      // Wide text takes two bytes per character, so a size of 255 gives 510, while binary sizes
      // stay as they are. A Null size is passed on, so AsInt64 is not asked of a Null.
      Variant Octets =
          Size.IsNull() ? Size : Variant(Size.AsInt64() * (IsWideText(C.Info.Type) ? 2 : 1));
      // A column of the primary key is reported as not nullable even when it is not declared NOT
      // NULL. Only adNumeric columns get a scale and only adDBTimeStamp columns a date precision.
      Out.Add({Variant::Null(), Variant::Null(), Variant(T.Name), Variant(C.Info.Name),
               Variant::Null(), Variant::Null(), Variant(Ord), Variant(!Def.empty()),
               TextOrNull(Def), Variant(Flags), Variant(!C.NotNull && !C.PrimaryKeyOrder),
               Variant(static_cast<int>(C.Info.Type)), Variant::Null(), Size, Octets,
               PrecisionOf(C.Info),
               C.Info.Type == adNumeric ? Variant(C.Info.NumericScale) : Variant::Null(),
               C.Info.Type == adDBTimeStamp ? Variant(0) : Variant::Null()});
    }
  }
}

// Restrictions: TABLE_CATALOG, TABLE_SCHEMA, INDEX_NAME, TYPE, TABLE_NAME.
void FillIndexes(Rows& Out) {
  for (auto& T : Out.S.ListTables()) {
    // Views and other kinds are skipped before their indexes are read. The table name is
    // restriction 4 here, not 2 as in the other schemas.
    if (T.Type != "TABLE" || !Out.Pass(4, T.Name)) continue;
    for (auto& I : Out.S.TableIndexes(T.Name)) {
      if (!Out.Pass(2, I.Name)) continue;
      int Ord = 0;
      // One row per index column, not per index: an index on two columns gives two rows with the
      // same INDEX_NAME and ordinals 1 and 2. COLLATION is 2 for a descending column, otherwise 1.
      // Fill factor, initial size and type are constants, not measured values.
      for (auto& [Col, Desc] : I.Columns)
        Out.Add({Variant::Null(),
                 Variant::Null(),
                 Variant(T.Name),
                 Variant::Null(),
                 Variant::Null(),
                 Variant(I.Name),
                 Variant(I.Primary),
                 Variant(I.Unique),
                 Variant(false),
                 Variant(1),
                 Variant(100),
                 Variant(4096),
                 Variant(I.Primary ? 1 : 0),
                 Variant(false),
                 Variant(true),
                 Variant(4),
                 Variant(++Ord),
                 Variant(Col),
                 Variant::Null(),
                 Variant::Null(),
                 Variant(Desc ? 2 : 1),
                 Variant::Null(),
                 Variant::Null(),
                 Variant::Null(),
                 Variant(false)});
    }
  }
}

void FillProcedures(Rows& Out) {
  for (auto& Q : ReadStoredQueries(Out.S)) {
    if (!Out.Pass(2, Q.Name)) continue;
    // PROCEDURE_TYPE is the same for each stored query; the SQL text itself is given as the
    // definition.
    Out.Add({Variant::Null(), Variant::Null(), Variant(Q.Name), Variant(2), Variant(Q.Sql),
             Variant::Null(), DateOrNull(Q.DateCreated), DateOrNull(Q.DateModified)});
  }
}

void FillProcedureParameters(Rows& Out) {
  for (auto& Q : ReadStoredQueries(Out.S)) {
    if (!Out.Pass(2, Q.Name)) continue;
    // Parameters are not stored apart but found by parsing the query's SQL, so this is done only
    // after the name has passed.
    ParsedQuery P = ParseQuery(Q.Sql);
    int Ord = 0;
    for (auto& Par : P.Params) {
      // As in FillColumns, counted before the test to keep the parameter's true position.
      ++Ord;
      if (!Out.Pass(3, Par.Name)) continue;
      // A temporary column description that carries the parameter's type, so SizeOf and
      // PrecisionOf can serve parameters as well.
      ColumnInfo Ci;
      Ci.Type = Par.Type.Type;
      Ci.DefinedSize = Par.Type.DefinedSize;
      Ci.Precision = Par.Type.Precision;
      Out.Add({Variant::Null(), Variant::Null(), Variant(Q.Name), Variant(Par.Name), Variant(Ord),
               Variant(1), Variant(false), Variant::Null(), Variant(true),
               Variant(static_cast<int>(Par.Type.Type)), SizeOf(Ci), SizeOf(Ci), PrecisionOf(Ci),
               Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
    }
  }
}

void FillViews(Rows& Out) {
  auto Dates = TableDates(Out.S);
  for (auto& T : Out.S.ListTables()) {
    if (T.Type != "VIEW" || !Out.Pass(2, T.Name)) continue;
    auto It = Dates.find(UpperCase(T.Name));
    // The view's SQL text is its definition. CHECK_OPTION and IS_UPDATABLE are always reported
    // false.
    Out.Add({Variant::Null(), Variant::Null(), Variant(T.Name), Variant(T.Sql), Variant(false),
             Variant(false), Variant::Null(), DateOrNull(It != Dates.end() ? It->second.first : ""),
             DateOrNull(It != Dates.end() ? It->second.second : "")});
  }
}

void FillPrimaryKeys(Rows& Out) {
  for (auto& T : Out.S.ListTables()) {
    if (T.Type != "TABLE" || !Out.Pass(2, T.Name)) continue;
    for (auto& I : Out.S.TableIndexes(T.Name)) {
      // A table without a primary index adds no rows.
      if (!I.Primary) continue;
      int Ord = 0;
      // One row per key column, numbered from 1 in key order; a key on two columns gives two rows
      // that share PK_NAME.
      for (auto& [Col, Desc] : I.Columns)
        Out.Add({Variant::Null(), Variant::Null(), Variant(T.Name), Variant(Col), Variant::Null(),
                 Variant::Null(), Variant(++Ord), Variant(I.Name)});
    }
  }
}

// A fixed list that does not read the session. adInteger stands in it twice, as COUNTER and as
// LONG, so DATA_TYPE alone does not identify a row; AUTO_UNIQUE_VALUE tells the two apart. An auto
// type is reported as not nullable.
void FillProviderTypes(Rows& Out) {
  struct T {
    const char* Name;
    DataTypeEnum Type;
    int Size;
    bool Long, Auto;
  } Types[] = {{"COUNTER", adInteger, 10, false, true},
               {"SHORT", adSmallInt, 5, false, false},
               {"LONG", adInteger, 10, false, false},
               {"BIGINT", adBigInt, 19, false, false},
               {"BYTE", adUnsignedTinyInt, 3, false, false},
               {"SINGLE", adSingle, 7, false, false},
               {"DOUBLE", adDouble, 15, false, false},
               {"CURRENCY", adCurrency, 19, false, false},
               {"DECIMAL", adNumeric, 28, false, false},
               {"YESNO", adBoolean, 2, false, false},
               {"DATETIME", adDBTimeStamp, 16, false, false},
               {"DATE", adDBDate, 6, false, false},
               {"TIME", adDBTime, 6, false, false},
               {"GUID", adGUID, 16, false, false},
               {"TEXT", adVarWChar, 255, false, false},
               {"MEMO", adLongVarWChar, 536870910, true, false},
               {"BINARY", adVarBinary, 510, false, false},
               {"LONGBINARY", adLongVarBinary, 1073741823, true, false}};
  for (auto& X : Types)
    Out.Add({Variant(X.Name), Variant(static_cast<int>(X.Type)), Variant(X.Size), Variant(X.Long),
             Variant(!X.Auto), Variant(X.Auto)});
}

// Built once, on first use, and kept for the life of the program, so pointers to its entries stay
// valid. To add a schema, add an entry with its columns in the order its filler passes them; a
// column inserted in the middle without changing the filler would shift all later values.
const std::vector<SchemaDefinition>& Definitions() {
  static const std::vector<SchemaDefinition> List = {
      {adSchemaTables,
       4,
       {{"TABLE_CATALOG", adVarWChar},
        {"TABLE_SCHEMA", adVarWChar},
        {"TABLE_NAME", adVarWChar},
        {"TABLE_TYPE", adVarWChar},
        {"TABLE_GUID", adGUID},
        {"DESCRIPTION", adVarWChar},
        {"TABLE_PROPID", adUnsignedInt},
        {"DATE_CREATED", adDate},
        {"DATE_MODIFIED", adDate}},
       FillTables},
      {adSchemaColumns,
       4,
       {{"TABLE_CATALOG", adVarWChar},
        {"TABLE_SCHEMA", adVarWChar},
        {"TABLE_NAME", adVarWChar},
        {"COLUMN_NAME", adVarWChar},
        {"COLUMN_GUID", adGUID},
        {"COLUMN_PROPID", adUnsignedInt},
        {"ORDINAL_POSITION", adUnsignedInt},
        {"COLUMN_HASDEFAULT", adBoolean},
        {"COLUMN_DEFAULT", adVarWChar},
        {"COLUMN_FLAGS", adUnsignedInt},
        {"IS_NULLABLE", adBoolean},
        {"DATA_TYPE", adUnsignedSmallInt},
        {"TYPE_GUID", adGUID},
        {"CHARACTER_MAXIMUM_LENGTH", adUnsignedInt},
        {"CHARACTER_OCTET_LENGTH", adUnsignedInt},
        {"NUMERIC_PRECISION", adUnsignedSmallInt},
        {"NUMERIC_SCALE", adSmallInt},
        {"DATETIME_PRECISION", adUnsignedInt},
        {"CHARACTER_SET_CATALOG", adVarWChar},
        {"CHARACTER_SET_SCHEMA", adVarWChar},
        {"CHARACTER_SET_NAME", adVarWChar},
        {"COLLATION_CATALOG", adVarWChar},
        {"COLLATION_SCHEMA", adVarWChar},
        {"COLLATION_NAME", adVarWChar},
        {"DOMAIN_CATALOG", adVarWChar},
        {"DOMAIN_SCHEMA", adVarWChar},
        {"DOMAIN_NAME", adVarWChar},
        {"DESCRIPTION", adVarWChar}},
       FillColumns},
      {adSchemaIndexes,
       5,
       {{"TABLE_CATALOG", adVarWChar},
        {"TABLE_SCHEMA", adVarWChar},
        {"TABLE_NAME", adVarWChar},
        {"INDEX_CATALOG", adVarWChar},
        {"INDEX_SCHEMA", adVarWChar},
        {"INDEX_NAME", adVarWChar},
        {"PRIMARY_KEY", adBoolean},
        {"UNIQUE", adBoolean},
        {"CLUSTERED", adBoolean},
        {"TYPE", adUnsignedSmallInt},
        {"FILL_FACTOR", adInteger},
        {"INITIAL_SIZE", adInteger},
        {"NULLS", adInteger},
        {"SORT_BOOKMARKS", adBoolean},
        {"AUTO_UPDATE", adBoolean},
        {"NULL_COLLATION", adInteger},
        {"ORDINAL_POSITION", adUnsignedInt},
        {"COLUMN_NAME", adVarWChar},
        {"COLUMN_GUID", adGUID},
        {"COLUMN_PROPID", adUnsignedInt},
        {"COLLATION", adSmallInt},
        {"CARDINALITY", adUnsignedInt},
        {"PAGES", adInteger},
        {"FILTER_CONDITION", adVarWChar},
        {"INTEGRATED", adBoolean}},
       FillIndexes},
      {adSchemaProcedures,
       4,
       {{"PROCEDURE_CATALOG", adVarWChar},
        {"PROCEDURE_SCHEMA", adVarWChar},
        {"PROCEDURE_NAME", adVarWChar},
        {"PROCEDURE_TYPE", adSmallInt},
        {"PROCEDURE_DEFINITION", adLongVarWChar},
        {"DESCRIPTION", adVarWChar},
        {"DATE_CREATED", adDate},
        {"DATE_MODIFIED", adDate}},
       FillProcedures},
      {adSchemaProcedureParameters,
       4,
       {{"PROCEDURE_CATALOG", adVarWChar},
        {"PROCEDURE_SCHEMA", adVarWChar},
        {"PROCEDURE_NAME", adVarWChar},
        {"PARAMETER_NAME", adVarWChar},
        {"ORDINAL_POSITION", adUnsignedSmallInt},
        {"PARAMETER_TYPE", adUnsignedSmallInt},
        {"PARAMETER_HASDEFAULT", adBoolean},
        {"PARAMETER_DEFAULT", adVarWChar},
        {"IS_NULLABLE", adBoolean},
        {"DATA_TYPE", adUnsignedSmallInt},
        {"CHARACTER_MAXIMUM_LENGTH", adUnsignedInt},
        {"CHARACTER_OCTET_LENGTH", adUnsignedInt},
        {"NUMERIC_PRECISION", adUnsignedSmallInt},
        {"NUMERIC_SCALE", adSmallInt},
        {"DESCRIPTION", adVarWChar},
        {"TYPE_NAME", adVarWChar},
        {"LOCAL_TYPE_NAME", adVarWChar}},
       FillProcedureParameters},
      {adSchemaViews,
       3,
       {{"TABLE_CATALOG", adVarWChar},
        {"TABLE_SCHEMA", adVarWChar},
        {"TABLE_NAME", adVarWChar},
        {"VIEW_DEFINITION", adLongVarWChar},
        {"CHECK_OPTION", adBoolean},
        {"IS_UPDATABLE", adBoolean},
        {"DESCRIPTION", adVarWChar},
        {"DATE_CREATED", adDate},
        {"DATE_MODIFIED", adDate}},
       FillViews},
      {adSchemaPrimaryKeys,
       3,
       {{"TABLE_CATALOG", adVarWChar},
        {"TABLE_SCHEMA", adVarWChar},
        {"TABLE_NAME", adVarWChar},
        {"COLUMN_NAME", adVarWChar},
        {"COLUMN_GUID", adGUID},
        {"COLUMN_PROPID", adUnsignedInt},
        {"ORDINAL", adUnsignedInt},
        {"PK_NAME", adVarWChar}},
       FillPrimaryKeys},
      {adSchemaProviderTypes,
       0,
       {{"TYPE_NAME", adVarWChar},
        {"DATA_TYPE", adUnsignedSmallInt},
        {"COLUMN_SIZE", adUnsignedInt},
        {"IS_LONG", adBoolean},
        {"IS_NULLABLE", adBoolean},
        {"AUTO_UNIQUE_VALUE", adBoolean}},
       FillProviderTypes},
  };
  return List;
}

}  // namespace

// The result is a snapshot: the rows are read here in full, and later changes to the tables show
// only in a newly opened rowset.
std::shared_ptr<Recordset> OpenSchemaRowset(Connection& Conn, SchemaEnum Schema,
                                            const Variant& Restr) {
  Session& S = CheckSession(Conn.Session());
  const SchemaDefinition* Def = nullptr;
  for (const SchemaDefinition& D : Definitions())
    if (D.Schema == Schema) Def = &D;
  // Def is dereferenced below, so this relies on Fail raising and not returning.
  if (!Def)
    Conn.Fail(adErrFeatureNotAvailable,
              "Object or provider is not capable of performing requested operation.");
  RecordsetData Data;
  // Must come before Fill, since Rows::Add sizes each row by the number of columns.
  for (const SchemaColumn& C : Def->Columns) Data.Columns.push_back(SchemaColumnInfo(C));
  Restrictions R = ReadRestrictions(Restr, Def->RestrictionCount);
  Rows Out(S, R, Data);
  Def->Fill(Out);
  auto Rs = std::make_shared<Recordset>();
  // Must come before OpenData, because the connection may only change while the recordset is
  // closed. shared_from_this needs Conn to be owned by a shared_ptr.
  Rs->SetActiveConnection(Conn.shared_from_this());
  // Gives the rows away; Out still refers to Data and must not be used after this.
  Rs->OpenData(std::move(Data), adLockReadOnly);
  return Rs;
}

}  // namespace Ado::Detail
