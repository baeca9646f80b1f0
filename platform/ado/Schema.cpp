// Schema rowsets: tables, columns, indexes, procedures and their parameters,
// views, primary keys and provider types, built from SQLite's own catalog and the
// provider's catalog table.
#include <map>

#include "platform/ado/Connection.h"
#include "platform/ado/Internal.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/SysUtils.h"

namespace Ado::Detail {

namespace {

struct Builder {
  RecordsetData D;
  void Col(const char* Name, DataTypeEnum T, int Size = 0) {
    ColumnInfo C;
    C.Name = Name;
    C.Type = T;
    C.DefinedSize = Size                                         ? Size
                    : T == adVarWChar                            ? 255
                    : T == adLongVarWChar                        ? 536870910
                    : T == adBoolean                             ? 2
                    : T == adGUID                                ? 16
                    : T == adDate                                ? 8
                    : T == adSmallInt || T == adUnsignedSmallInt ? 2
                                                                 : 4;
    C.Precision = T == adInteger || T == adUnsignedInt         ? 10
                  : T == adSmallInt || T == adUnsignedSmallInt ? 5
                                                               : 255;
    C.NumericScale = 255;
    C.Attributes = adFldIsNullable | adFldMayBeNull;
    if (T == adLongVarWChar) C.Attributes |= adFldLong;
    D.Columns.push_back(C);
  }
  void Add(std::vector<Variant> Values) {
    RowData R;
    R.Values = std::move(Values);
    R.Values.resize(D.Columns.size(), Variant::Null());
    D.Rows.push_back(std::move(R));
  }
};

Variant TextOrNull(const std::string& S) {
  return S.empty() ? Variant::Null() : Variant(S);
}

Variant DateOrNull(const std::string& Iso) {
  TDateTime D;
  if (!Iso.empty() && IsoToDate(Iso, D)) return Variant::FromDate(D);
  return Variant::Null();
}

// The restriction values given, "" where there is none.
std::vector<std::string> Restrictions(const Variant& R, size_t Count) {
  std::vector<std::string> Out(Count);
  if (R.IsNullOrEmpty()) return Out;
  if (R.GetKind() == Variant::Kind::Array) {
    const auto& Items = R.Items();
    for (size_t I = 0; I < Count && I < Items.size(); ++I)
      if (!Items[I].IsNullOrEmpty()) Out[I] = Items[I].AsString();
  } else if (Count) {
    Out[0] = R.AsString();
  }
  return Out;
}

bool Pass(const std::string& Restriction, const std::string& Value) {
  return Restriction.empty() || SameText(Restriction, Value);
}

struct TableEntry {
  std::string Name, Type, Sql;
};

std::vector<TableEntry> ListTables(const Session& S) {
  std::vector<TableEntry> R;
  Statement Q(
      S.Db,
      "SELECT name, type, sql FROM sqlite_master WHERE type IN ('table','view') ORDER BY name");
  while (Q.Step()) {
    std::string N = Q.Text(0);
    std::string T = Q.Text(1) == "view" ? "VIEW" : "TABLE";
    if (StartsText("sqlite_", N) || SameText(N, kCatalogTable)) T = "SYSTEM TABLE";
    R.push_back({N, T, Q.Text(2)});
  }
  return R;
}

std::map<std::string, std::pair<std::string, std::string>> TableDates(const Session& S) {
  std::map<std::string, std::pair<std::string, std::string>> R;
  if (!S.CatalogExists()) return R;
  Statement Q(S.Db, std::string("SELECT Name, DateCreated, DateModified FROM ") + kCatalogTable +
                        " WHERE Kind = 'T'");
  while (Q.Step()) R[UpperCase(Q.Text(0))] = {Q.Text(1), Q.Text(2)};
  return R;
}

// Indexes of one table: name, primary, unique, columns with descending marks.
struct IndexEntry {
  std::string Name;
  bool Primary = false, Unique = false;
  std::vector<std::pair<std::string, bool>> Columns;
};

std::vector<IndexEntry> ListIndexes(const Session& S, const std::string& Table) {
  std::vector<IndexEntry> R;
  std::map<std::string, int> PrimaryFlags;
  if (S.CatalogExists()) {
    Statement Q(S.Db, std::string("SELECT Name, Flags FROM ") + kCatalogTable +
                          " WHERE Kind = 'I' AND Parent = ?1 COLLATE NOCASE");
    Q.BindText(1, Table);
    while (Q.Step()) PrimaryFlags[UpperCase(Q.Text(0))] = static_cast<int>(Q.Int(1));
  }
  for (auto& C : ReadTableColumns(S, Table))
    if (C.RowIdAlias) {
      IndexEntry E;
      E.Name = "PrimaryKey";
      E.Primary = E.Unique = true;
      E.Columns.push_back({C.Info.Name, false});
      R.push_back(E);
    }
  Statement Q(S.Db, "SELECT name, \"unique\", origin FROM pragma_index_list(?1) ORDER BY name");
  Q.BindText(1, Table);
  while (Q.Step()) {
    IndexEntry E;
    std::string Real = Q.Text(0);
    E.Unique = Q.Int(1) != 0;
    E.Primary = Q.Text(2) == "pk" ||
                (PrimaryFlags.count(UpperCase(Real)) && PrimaryFlags[UpperCase(Real)] & 1);
    E.Name = Q.Text(2) == "pk" ? std::string("PrimaryKey") : Real;
    Statement X(S.Db,
                "SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
    X.BindText(1, Real);
    while (X.Step()) E.Columns.push_back({X.Text(0), X.Int(1) != 0});
    R.push_back(E);
  }
  return R;
}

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

}  // namespace

std::shared_ptr<Recordset> OpenSchemaRowset(Connection& Conn, SchemaEnum Schema,
                                            const Variant& Restr) {
  Session& S = CheckSession(Conn.Session());
  Builder B;
  switch (Schema) {
    case adSchemaTables: {
      auto R = Restrictions(Restr, 4);
      for (const char* C : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"})
        B.Col(C, adVarWChar);
      B.Col("TABLE_GUID", adGUID);
      B.Col("DESCRIPTION", adVarWChar);
      B.Col("TABLE_PROPID", adUnsignedInt);
      B.Col("DATE_CREATED", adDate);
      B.Col("DATE_MODIFIED", adDate);
      auto Dates = TableDates(S);
      for (auto& T : ListTables(S)) {
        if (!Pass(R[2], T.Name) || !Pass(R[3], T.Type)) continue;
        auto It = Dates.find(UpperCase(T.Name));
        std::string Cr = It != Dates.end() ? It->second.first : "",
                    Md = It != Dates.end() ? It->second.second : "";
        B.Add({Variant::Null(), Variant::Null(), Variant(T.Name), Variant(T.Type), Variant::Null(),
               Variant::Null(), Variant::Null(), DateOrNull(Cr), DateOrNull(Md)});
      }
      break;
    }
    case adSchemaColumns: {
      auto R = Restrictions(Restr, 4);
      for (const char* C : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"})
        B.Col(C, adVarWChar);
      B.Col("COLUMN_GUID", adGUID);
      B.Col("COLUMN_PROPID", adUnsignedInt);
      B.Col("ORDINAL_POSITION", adUnsignedInt);
      B.Col("COLUMN_HASDEFAULT", adBoolean);
      B.Col("COLUMN_DEFAULT", adVarWChar);
      B.Col("COLUMN_FLAGS", adUnsignedInt);
      B.Col("IS_NULLABLE", adBoolean);
      B.Col("DATA_TYPE", adUnsignedSmallInt);
      B.Col("TYPE_GUID", adGUID);
      B.Col("CHARACTER_MAXIMUM_LENGTH", adUnsignedInt);
      B.Col("CHARACTER_OCTET_LENGTH", adUnsignedInt);
      B.Col("NUMERIC_PRECISION", adUnsignedSmallInt);
      B.Col("NUMERIC_SCALE", adSmallInt);
      B.Col("DATETIME_PRECISION", adUnsignedInt);
      for (const char* C : {"CHARACTER_SET_CATALOG", "CHARACTER_SET_SCHEMA", "CHARACTER_SET_NAME",
                            "COLLATION_CATALOG", "COLLATION_SCHEMA", "COLLATION_NAME",
                            "DOMAIN_CATALOG", "DOMAIN_SCHEMA", "DOMAIN_NAME", "DESCRIPTION"})
        B.Col(C, adVarWChar);
      for (auto& T : ListTables(S)) {
        if (!Pass(R[2], T.Name) || T.Type == "SYSTEM TABLE") continue;
        int Ord = 0;
        for (auto& C : ReadTableColumns(S, T.Name)) {
          ++Ord;
          if (!Pass(R[3], C.Info.Name)) continue;
          std::string Def = JetDefaultText(C);
          int Flags = 0;
          if (C.Info.Attributes & adFldFixed) Flags |= 0x10;
          if (C.Info.Attributes & adFldIsNullable) Flags |= 0x20 | 0x40;
          if (C.Long) Flags |= 0x80;
          if (!C.Info.AutoIncrement) Flags |= 0x4;
          Variant Size = SizeOf(C.Info);
          B.Add({Variant::Null(), Variant::Null(), Variant(T.Name), Variant(C.Info.Name),
                 Variant::Null(), Variant::Null(), Variant(Ord), Variant(!Def.empty()),
                 TextOrNull(Def), Variant(Flags), Variant(!C.NotNull && !C.PrimaryKeyOrder),
                 Variant(static_cast<int>(C.Info.Type)), Variant::Null(), Size,
                 Size.IsNull() ? Size
                               : Variant(Size.AsInt64() * (C.Info.Type == adVarWChar ||
                                                                   C.Info.Type == adWChar ||
                                                                   C.Info.Type == adLongVarWChar
                                                               ? 2
                                                               : 1)),
                 PrecisionOf(C.Info),
                 C.Info.Type == adNumeric ? Variant(C.Info.NumericScale) : Variant::Null(),
                 C.Info.Type == adDBTimeStamp ? Variant(0) : Variant::Null()});
        }
      }
      break;
    }
    case adSchemaIndexes: {
      // Restrictions: TABLE_CATALOG, TABLE_SCHEMA, INDEX_NAME, TYPE, TABLE_NAME.
      auto R = Restrictions(Restr, 5);
      for (const char* C : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG",
                            "INDEX_SCHEMA", "INDEX_NAME"})
        B.Col(C, adVarWChar);
      B.Col("PRIMARY_KEY", adBoolean);
      B.Col("UNIQUE", adBoolean);
      B.Col("CLUSTERED", adBoolean);
      B.Col("TYPE", adUnsignedSmallInt);
      B.Col("FILL_FACTOR", adInteger);
      B.Col("INITIAL_SIZE", adInteger);
      B.Col("NULLS", adInteger);
      B.Col("SORT_BOOKMARKS", adBoolean);
      B.Col("AUTO_UPDATE", adBoolean);
      B.Col("NULL_COLLATION", adInteger);
      B.Col("ORDINAL_POSITION", adUnsignedInt);
      B.Col("COLUMN_NAME", adVarWChar);
      B.Col("COLUMN_GUID", adGUID);
      B.Col("COLUMN_PROPID", adUnsignedInt);
      B.Col("COLLATION", adSmallInt);
      B.Col("CARDINALITY", adUnsignedInt);
      B.Col("PAGES", adInteger);
      B.Col("FILTER_CONDITION", adVarWChar);
      B.Col("INTEGRATED", adBoolean);
      for (auto& T : ListTables(S)) {
        if (T.Type != "TABLE" || !Pass(R[4], T.Name)) continue;
        for (auto& I : ListIndexes(S, T.Name)) {
          if (!Pass(R[2], I.Name)) continue;
          int Ord = 0;
          for (auto& [Col, Desc] : I.Columns)
            B.Add({Variant::Null(),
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
      break;
    }
    case adSchemaProcedures: {
      auto R = Restrictions(Restr, 4);
      for (const char* C : {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME"})
        B.Col(C, adVarWChar);
      B.Col("PROCEDURE_TYPE", adSmallInt);
      B.Col("PROCEDURE_DEFINITION", adLongVarWChar);
      B.Col("DESCRIPTION", adVarWChar);
      B.Col("DATE_CREATED", adDate);
      B.Col("DATE_MODIFIED", adDate);
      for (auto& Q : ReadStoredQueries(S)) {
        if (!Pass(R[2], Q.Name)) continue;
        B.Add({Variant::Null(), Variant::Null(), Variant(Q.Name), Variant(2), Variant(Q.Sql),
               Variant::Null(), DateOrNull(Q.DateCreated), DateOrNull(Q.DateModified)});
      }
      break;
    }
    case adSchemaProcedureParameters: {
      auto R = Restrictions(Restr, 4);
      for (const char* C :
           {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME"})
        B.Col(C, adVarWChar);
      B.Col("ORDINAL_POSITION", adUnsignedSmallInt);
      B.Col("PARAMETER_TYPE", adUnsignedSmallInt);
      B.Col("PARAMETER_HASDEFAULT", adBoolean);
      B.Col("PARAMETER_DEFAULT", adVarWChar);
      B.Col("IS_NULLABLE", adBoolean);
      B.Col("DATA_TYPE", adUnsignedSmallInt);
      B.Col("CHARACTER_MAXIMUM_LENGTH", adUnsignedInt);
      B.Col("CHARACTER_OCTET_LENGTH", adUnsignedInt);
      B.Col("NUMERIC_PRECISION", adUnsignedSmallInt);
      B.Col("NUMERIC_SCALE", adSmallInt);
      for (const char* C : {"DESCRIPTION", "TYPE_NAME", "LOCAL_TYPE_NAME"}) B.Col(C, adVarWChar);
      for (auto& Q : ReadStoredQueries(S)) {
        if (!Pass(R[2], Q.Name)) continue;
        ParsedQuery P = ParseQuery(Q.Sql);
        int Ord = 0;
        for (auto& Par : P.Params) {
          ++Ord;
          if (!Pass(R[3], Par.Name)) continue;
          ColumnInfo Ci;
          Ci.Type = Par.Type.Type;
          Ci.DefinedSize = Par.Type.DefinedSize;
          Ci.Precision = Par.Type.Precision;
          B.Add({Variant::Null(), Variant::Null(), Variant(Q.Name), Variant(Par.Name), Variant(Ord),
                 Variant(1), Variant(false), Variant::Null(), Variant(true),
                 Variant(static_cast<int>(Par.Type.Type)), SizeOf(Ci), SizeOf(Ci), PrecisionOf(Ci),
                 Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
        }
      }
      break;
    }
    case adSchemaViews: {
      auto R = Restrictions(Restr, 3);
      for (const char* C : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME"}) B.Col(C, adVarWChar);
      B.Col("VIEW_DEFINITION", adLongVarWChar);
      B.Col("CHECK_OPTION", adBoolean);
      B.Col("IS_UPDATABLE", adBoolean);
      B.Col("DESCRIPTION", adVarWChar);
      B.Col("DATE_CREATED", adDate);
      B.Col("DATE_MODIFIED", adDate);
      auto Dates = TableDates(S);
      for (auto& T : ListTables(S)) {
        if (T.Type != "VIEW" || !Pass(R[2], T.Name)) continue;
        auto It = Dates.find(UpperCase(T.Name));
        B.Add({Variant::Null(), Variant::Null(), Variant(T.Name), Variant(T.Sql), Variant(false),
               Variant(false), Variant::Null(),
               DateOrNull(It != Dates.end() ? It->second.first : ""),
               DateOrNull(It != Dates.end() ? It->second.second : "")});
      }
      break;
    }
    case adSchemaPrimaryKeys: {
      auto R = Restrictions(Restr, 3);
      for (const char* C : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"})
        B.Col(C, adVarWChar);
      B.Col("COLUMN_GUID", adGUID);
      B.Col("COLUMN_PROPID", adUnsignedInt);
      B.Col("ORDINAL", adUnsignedInt);
      B.Col("PK_NAME", adVarWChar);
      for (auto& T : ListTables(S)) {
        if (T.Type != "TABLE" || !Pass(R[2], T.Name)) continue;
        for (auto& I : ListIndexes(S, T.Name)) {
          if (!I.Primary) continue;
          int Ord = 0;
          for (auto& [Col, Desc] : I.Columns)
            B.Add({Variant::Null(), Variant::Null(), Variant(T.Name), Variant(Col), Variant::Null(),
                   Variant::Null(), Variant(++Ord), Variant(I.Name)});
        }
      }
      break;
    }
    case adSchemaProviderTypes: {
      B.Col("TYPE_NAME", adVarWChar);
      B.Col("DATA_TYPE", adUnsignedSmallInt);
      B.Col("COLUMN_SIZE", adUnsignedInt);
      B.Col("IS_LONG", adBoolean);
      B.Col("IS_NULLABLE", adBoolean);
      B.Col("AUTO_UNIQUE_VALUE", adBoolean);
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
        B.Add({Variant(X.Name), Variant(static_cast<int>(X.Type)), Variant(X.Size), Variant(X.Long),
               Variant(!X.Auto), Variant(X.Auto)});
      break;
    }
    default:
      Conn.Fail(adErrFeatureNotAvailable,
                "Object or provider is not capable of performing requested operation.");
  }
  auto Rs = std::make_shared<Recordset>();
  Rs->SetActiveConnection(Conn.shared_from_this());
  Rs->OpenData(std::move(B.D), adLockReadOnly);
  return Rs;
}

}  // namespace Ado::Detail
