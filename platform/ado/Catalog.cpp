// The catalog: tables, columns, indexes and stored queries over the provider's
// catalog and the provider-neutral catalog table.
#include "platform/ado/Catalog.h"

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Providers.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/detail/Internal.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

namespace {
const char* kNotFound =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";
constexpr int kRW = adPropRead | adPropWrite | adPropWritable | adPropOptional;

Detail::Session& SessionOf(Catalog* C) {
  if (!C) Raise(adErrObjectClosed, Detail::kObjectClosed);
  return Detail::CheckSession(C->CheckedConnection().Session());
}

void CheckWritable(Detail::Session& S) {
  if (S.ReadOnly) Raise(E_FAIL_, Detail::kReadOnlyDatabase);
}

// A default given in the provider's form as an SQL literal; never pasted as SQL.
std::string DefaultLiteral(Detail::Session& S, const Variant& V, DataTypeEnum Type) {
  if (V.IsNullOrEmpty()) return {};
  std::string T = Trim(V.AsString());
  if (T.empty()) return {};
  if (SameText(T, "Null")) return "NULL";
  if (V.GetKind() == Variant::Kind::Boolean || (Type == adBoolean && V.IsNumeric()))
    return S.BooleanLiteral(V.AsBoolean());
  if (V.IsNumeric()) return T;
  double D;
  if (TryStrToFloat(T, D, InvariantFormatSettings()) &&
      T.find_first_not_of("+-.0123456789eE") == std::string::npos)
    return Type == adBoolean ? S.BooleanLiteral(D != 0) : T;
  if (SameText(T, "True") || SameText(T, "Yes")) return S.BooleanLiteral(true);
  if (SameText(T, "False") || SameText(T, "No")) return S.BooleanLiteral(false);
  if (SameText(T, "Now()")) return "CURRENT_TIMESTAMP";
  if (SameText(T, "Date()")) return "CURRENT_DATE";
  if (SameText(T, "Time()")) return "CURRENT_TIME";
  if (T.size() >= 2 && T.front() == '#' && T.back() == '#') {
    TDateTime Dt;
    if (Detail::ParseUsDate(T.substr(1, T.size() - 2), Dt))
      return QuotedStr(
          Detail::DateToIso(Dt, Type == adDBDate || Type == adDBTime ? Type : adDBTimeStamp));
  }
  if (T.size() >= 2 && (T.front() == '"' || T.front() == '\'') && T.back() == T.front())
    T = T.substr(1, T.size() - 2);
  return QuotedStr(T);
}

std::string ColumnDef(Detail::Session& S, Column& C, bool* AutoKey) {
  Property* Auto = C.Properties().Find("Autoincrement");
  bool IsAuto = Auto && Auto->Value().AsBoolean();
  std::string Def = QuoteIdentifier(C.Name()) + " ";
  if (IsAuto) {
    if (AutoKey) *AutoKey = true;
    return Def + S.AutoKeyDecl();
  }
  Def += S.DeclOf(C.Type(), C.DefinedSize(), C.Precision(), C.NumericScale());
  Property* Nullable = C.Properties().Find("Nullable");
  bool Null = Nullable ? Nullable->Value().AsBoolean() : (C.Attributes() & adColNullable) != 0;
  if (!Null) Def += " NOT NULL";
  if (Property* D = C.Properties().Find("Default")) {
    std::string L = DefaultLiteral(S, D->Value(), C.Type());
    if (!L.empty()) Def += " DEFAULT " + L;
  }
  return Def;
}

using Detail::TouchTable;

void ForgetObject(Detail::Session& S, const char* Kind, const std::string& Name,
                  const std::string& Parent = {}) {
  Detail::ForgetCatalogEntry(S, Kind, Name, Parent);
}

bool IsRowQuery(const std::string& Sql) {
  std::string T = UpperCase(TrimLeft(Sql));
  return StartsStr("SELECT", T) || StartsStr("WITH", T) || StartsStr("TRANSFORM", T);
}

// The statement must be valid now rather than fail at its first use.
void CheckQuery(Detail::Session& S, const std::string& Sql) {
  auto D = S.NewDialect(Sql);
  Detail::ParsedQuery P = Detail::ParseQuery(Sql, D.get());
  S.Prepare(P.Sql)->ColumnCount();
}

void StoreQuery(Detail::Session& S, const std::string& Name, const std::string& Sql) {
  CheckWritable(S);
  if (Trim(Name).empty()) Raise(adErrInvalidArgument, "A stored query needs a name.");
  if (S.TableExists(Name) || Detail::FindStoredQuery(S, Name, nullptr))
    Raise(adErrObjectInCollection, "Object '" + Name + "' already exists.");
  CheckQuery(S, Sql);
  Detail::WriteCatalogEntry(S, "P", "", Name, &Sql, 0, true);
}

void CreateView(Detail::Session& S, const std::string& Name, const std::string& Sql) {
  CheckWritable(S);
  if (S.TableExists(Name) || Detail::FindStoredQuery(S, Name, nullptr))
    Raise(adErrObjectInCollection, "Object '" + Name + "' already exists.");
  std::string Body = S.TranslateSql(Sql);
  while (!Body.empty() && (Body.back() == ';' || Body.back() == ' ' || Body.back() == '\n'))
    Body.pop_back();
  S.Exec("CREATE VIEW " + QuoteIdentifier(Name) + " AS " + Body);
  TouchTable(S, Name, true);
}

}  // namespace

namespace Detail {

bool ExecuteCatalogStatement(Connection& Conn, Session& S, const std::string& Sql) {
  // CREATE PROCEDURE name [(params)] AS sql; DROP PROCEDURE name.
  std::string T = Trim(Sql);
  std::string U = UpperCase(T);
  auto Word = [&](size_t& I) {
    while (I < T.size() && std::isspace(static_cast<unsigned char>(T[I]))) ++I;
    size_t St = I;
    if (I < T.size() && (T[I] == '[' || T[I] == '"')) {
      char Close = T[I] == '[' ? ']' : '"';
      size_t E = QuotedNameEnd(T, I, Close);
      I = E == std::string::npos ? T.size() : E + 1;
      return UnquoteName(T.substr(St, I - St));
    }
    while (I < T.size() &&
           (IsAsciiAlphaNumeric(T[I]) || T[I] == '_' || static_cast<unsigned char>(T[I]) >= 0x80))
      ++I;
    return T.substr(St, I - St);
  };
  size_t I = 0;
  std::string W1 = UpperCase(Word(I));
  if (W1 != "CREATE" && W1 != "DROP") return false;
  size_t Save = I;
  std::string W2 = UpperCase(Word(I));
  if (W2 != "PROCEDURE" && W2 != "PROC") {
    I = Save;
    return false;
  }
  std::string Name = Word(I);
  if (Name.empty())
    Conn.Fail(DB_E_ERRORSINCOMMAND, "Syntax error in PROCEDURE clause: a name is missing.");
  if (W1 == "DROP") {
    CheckWritable(S);
    if (!FindStoredQuery(S, Name, nullptr))
      Conn.Fail(DB_E_NOTABLE, "The query '" + Name + "' does not exist.");
    ForgetObject(S, "P", Name);
    return true;
  }
  while (I < T.size() && std::isspace(static_cast<unsigned char>(T[I]))) ++I;
  std::string Params;
  if (I < T.size() && T[I] == '(') {
    int Depth = 0;
    size_t St = I + 1;
    for (; I < T.size(); ++I) {
      if (T[I] == '(') ++Depth;
      if (T[I] == ')' && --Depth == 0) break;
    }
    if (I >= T.size())
      Conn.Fail(DB_E_ERRORSINCOMMAND, "Syntax error in PROCEDURE clause: ')' is missing.");
    Params = Trim(T.substr(St, I - St));
    ++I;
  }
  size_t AsAt = I;
  std::string As = UpperCase(Word(AsAt));
  if (As != "AS")
    Conn.Fail(DB_E_ERRORSINCOMMAND, "Syntax error in PROCEDURE clause: AS is missing.");
  std::string Body = Trim(T.substr(AsAt));
  std::string Stored = Params.empty() ? Body : "PARAMETERS " + Params + "; " + Body;
  try {
    StoreQuery(S, Name, Stored);
  } catch (const EOleException& E) {
    Conn.Fail(E.ErrorCode(), E.Message(), {}, E.NativeError());
  }
  return true;
}

void RecordTableDates(Session& S, const std::string& Sql) {
  std::string U = UpperCase(TrimLeft(Sql));
  auto NameAfter = [&](const std::string& Prefix) -> std::string {
    std::string Rest = Trim(Sql.substr(Sql.size() - TrimLeft(Sql).size() + Prefix.size()));
    if (StartsText("IF NOT EXISTS", Rest)) Rest = Trim(Rest.substr(13));
    if (Rest.empty()) return {};
    if (Rest[0] == '"' || Rest[0] == '[') {
      char Close = Rest[0] == '"' ? '"' : ']';
      size_t E = QuotedNameEnd(Rest, 0, Close);
      return E == std::string::npos ? std::string() : UnquoteName(Rest.substr(0, E + 1));
    }
    size_t E = 0;
    while (E < Rest.size() && (IsAsciiAlphaNumeric(Rest[E]) || Rest[E] == '_')) ++E;
    return Rest.substr(0, E);
  };
  try {
    if (StartsStr("CREATE TABLE", U))
      TouchTable(S, NameAfter("CREATE TABLE"), true);
    else if (StartsStr("CREATE VIEW", U))
      TouchTable(S, NameAfter("CREATE VIEW"), true);
    else if (StartsStr("ALTER TABLE", U))
      TouchTable(S, NameAfter("ALTER TABLE"), false);
    else if (StartsStr("DROP TABLE", U))
      ForgetObject(S, "T", NameAfter("DROP TABLE"));
    else if (StartsStr("DROP VIEW", U))
      ForgetObject(S, "T", NameAfter("DROP VIEW"));
  } catch (const EOleException&) {
    // Dates are informational; the statement itself succeeded.
    DebugLogDropped("recording a table's dates");
  }
}

}  // namespace Detail

// Collections ---------------------------------------------------------------------------

template <class T>
T& CatalogCollection<T>::Item(int Index) const {
  if (Index < 0 || Index >= Count()) Raise(adErrItemNotFound, kNotFound);
  return *FItems[static_cast<size_t>(Index)];
}

template <class T>
T& CatalogCollection<T>::Item(std::string_view Name) const {
  if (T* X = Find(Name)) return *X;
  Raise(adErrItemNotFound, kNotFound);
}

template <class T>
T* CatalogCollection<T>::Find(std::string_view Name) const {
  std::string N = UnquoteName(Name);
  for (auto& X : FItems)
    if (SameText(X->Name(), N)) return X.get();
  return nullptr;
}

template <class T>
std::shared_ptr<T> CatalogCollection<T>::ItemPtr(int Index) const {
  Item(Index);
  return FItems[static_cast<size_t>(Index)];
}

template class CatalogCollection<Column>;
template class CatalogCollection<Index>;
template class CatalogCollection<Key>;
template class CatalogCollection<Table>;
template class CatalogCollection<Procedure>;

// Columns -------------------------------------------------------------------------------

Column::Column() : Column(std::string()) {}

Column::Column(std::string Name, DataTypeEnum Type, int DefinedSize)
    : FName(std::move(Name)), FType(Type), FDefinedSize(DefinedSize) {
  FProperties.Add("Autoincrement", Variant(false), adBoolean, kRW);
  FProperties.Add("Default", Variant(), adVariant, kRW);
  FProperties.Add("Description", Variant(""), adBSTR, kRW);
  FProperties.Add("Nullable", Variant(true), adBoolean, kRW);
  FProperties.Add("Fixed Length", Variant(false), adBoolean, kRW);
  FProperties.Add("Jet OLEDB:Allow Zero Length", Variant(true), adBoolean, kRW);
}

void Columns::Append(std::shared_ptr<Column> Item) {
  if (!Item || Trim(Item->Name()).empty()) Raise(adErrInvalidArgument, "A column needs a name.");
  if (Find(Item->Name()))
    Raise(adErrObjectInCollection, "Object '" + Item->Name() + "' is already in the collection.");
  if (OnAppend) OnAppend(*Item);
  FItems.push_back(std::move(Item));
}

void Columns::Append(const std::string& Name, DataTypeEnum Type, int DefinedSize) {
  Append(std::make_shared<Column>(Name, Type, DefinedSize));
}

void Columns::Delete(std::string_view Name) {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (SameText(FItems[I]->Name(), UnquoteName(Name))) {
      FItems.erase(FItems.begin() + static_cast<long>(I));
      return;
    }
  Raise(adErrItemNotFound, kNotFound);
}

// Indexes -------------------------------------------------------------------------------

void Indexes::Append(std::shared_ptr<Index> Item) {
  if (!Item || Trim(Item->Name()).empty()) Raise(adErrInvalidArgument, "An index needs a name.");
  if (Find(Item->Name()))
    Raise(adErrObjectInCollection, "Index '" + Item->Name() + "' already exists.");
  if (Owner && Owner->ParentCatalog) {
    Detail::Session& S = SessionOf(Owner->ParentCatalog);
    CheckWritable(S);
    if (Item->Columns().Count() == 0)
      Raise(adErrInvalidArgument, "The index '" + Item->Name() + "' has no columns.");
    std::string Cols;
    for (int I = 0; I < Item->Columns().Count(); ++I) {
      Column& C = Item->Columns().Item(I);
      if (!Owner->Columns().Find(C.Name()))
        Raise(adErrItemNotFound,
              "The column '" + C.Name() + "' is not in table '" + Owner->Name() + "'.");
      Cols += (I ? ", " : "") + QuoteIdentifier(Owner->Columns().Find(C.Name())->Name()) +
              (C.SortOrder() == adSortDescending ? " DESC" : "");
    }
    // Index names are the database's, not the table's.
    for (const Detail::TableEntry& T : S.ListTables()) {
      if (T.Type == "VIEW") continue;
      for (const Detail::IndexEntry& E : S.TableIndexes(T.Name))
        if (E.Declared && SameText(E.Name, Item->Name()))
          Raise(adErrObjectInCollection, "Index '" + Item->Name() + "' already exists.");
    }
    bool Primary = Item->PrimaryKey();
    S.Exec(std::string("CREATE ") + (Item->Unique() ? "UNIQUE " : "") + "INDEX " +
           QuoteIdentifier(Item->Name()) + " ON " + QuoteIdentifier(Owner->Name()) + " (" + Cols +
           ")");
    if (Primary) Detail::WriteCatalogEntry(S, "I", Owner->Name(), Item->Name(), nullptr, 1, true);
    TouchTable(S, Owner->Name(), false);
  }
  FItems.push_back(std::move(Item));
}

void Indexes::Delete(std::string_view Name) {
  std::string N = UnquoteName(Name);
  Index* Found = Find(N);
  if (!Found) Raise(adErrItemNotFound, kNotFound);
  if (Owner && Owner->ParentCatalog) {
    Detail::Session& S = SessionOf(Owner->ParentCatalog);
    CheckWritable(S);
    std::string Real;
    for (const Detail::IndexEntry& E : S.TableIndexes(Owner->Name()))
      if (E.Declared && SameText(E.Name, N)) Real = E.Name;
    if (Real.empty())
      Raise(adErrFeatureNotAvailable,
            "The index '" + N + "' belongs to the table's definition and cannot be dropped.");
    S.Exec("DROP INDEX " + QuoteIdentifier(Real));
    ForgetObject(S, "I", N, Owner->Name());
    TouchTable(S, Owner->Name(), false);
  }
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].get() == Found) {
      FItems.erase(FItems.begin() + static_cast<long>(I));
      break;
    }
}

void Indexes::Refresh() {
  FItems.clear();
  if (!Owner || !Owner->ParentCatalog) return;
  Detail::Session& S = SessionOf(Owner->ParentCatalog);
  auto Rs = Owner->ParentCatalog->CheckedConnection().OpenSchema(
      adSchemaIndexes,
      VarArrayOf({Variant(), Variant(), Variant(), Variant(), Variant(Owner->Name())}));
  (void)S;
  while (!Rs->IsEOF()) {
    std::string Name = Rs->Fields().Item("INDEX_NAME").Value().AsString();
    Index* X = Find(Name);
    if (!X) {
      auto N = std::make_shared<Index>();
      N->SetName(Name);
      N->SetPrimaryKey(Rs->Fields().Item("PRIMARY_KEY").Value().AsBoolean());
      N->SetUnique(Rs->Fields().Item("UNIQUE").Value().AsBoolean());
      FItems.push_back(N);
      X = N.get();
    }
    auto C = std::make_shared<Column>(Rs->Fields().Item("COLUMN_NAME").Value().AsString());
    C->SetSortOrder(Rs->Fields().Item("COLLATION").Value().AsInteger() == 2 ? adSortDescending
                                                                            : adSortAscending);
    X->Columns().Items().push_back(C);
    Rs->MoveNext();
  }
}

// Tables --------------------------------------------------------------------------------

Table::Table() {
  FIndexes.Owner = this;
}

void Table::SetName(const std::string& Value) {
  if (ParentCatalog && !SameText(Value, FName)) {
    Detail::Session& S = SessionOf(ParentCatalog);
    CheckWritable(S);
    S.Exec("ALTER TABLE " + QuoteIdentifier(FName) + " RENAME TO " + QuoteIdentifier(Value));
  }
  FName = Value;
}

void Table::Load(Catalog& Parent, const std::string& Name, const std::string& Type) {
  ParentCatalog = &Parent;
  FName = Name;
  FType = Type;
  FIndexes.Owner = this;
  Detail::Session& S = SessionOf(&Parent);
  FColumns.Items().clear();
  for (auto& TC : S.TableColumns(Name)) {
    auto C = std::make_shared<Column>(TC.Info.Name, TC.Info.Type, TC.Info.DefinedSize);
    C->SetPrecision(TC.Info.Precision);
    C->SetNumericScale(TC.Info.NumericScale);
    bool Nullable = !TC.NotNull && !TC.PrimaryKeyOrder;
    C->SetAttributes((Nullable ? adColNullable : 0) |
                     ((TC.Info.Attributes & adFldFixed) ? adColFixed : 0));
    constexpr int RO = adPropRead;
    std::string Def = Detail::JetDefaultText(TC);
    C->Properties().Add("Autoincrement", Variant(TC.Info.AutoIncrement), adBoolean, RO);
    C->Properties().Add("Default", Def.empty() ? Variant() : Variant(Def), adVariant, RO);
    C->Properties().Add("Nullable", Variant(Nullable), adBoolean, RO);
    C->Properties().Add("Fixed Length", Variant((TC.Info.Attributes & adFldFixed) != 0), adBoolean,
                        RO);
    FColumns.Items().push_back(C);
  }
  FColumns.OnAppend = [this](Column& C) {
    Detail::Session& S2 = SessionOf(ParentCatalog);
    CheckWritable(S2);
    S2.Exec("ALTER TABLE " + QuoteIdentifier(FName) + " ADD COLUMN " + ColumnDef(S2, C, nullptr));
    TouchTable(S2, FName, false);
  };
  if (Type == "TABLE") FIndexes.Refresh();
  FDateCreated = FDateModified = Variant::Null();
  if (S.CatalogExists()) {
    auto Q = S.Prepare(std::string("SELECT DateCreated, DateModified FROM ") +
                       Detail::kCatalogTable + " WHERE Kind = 'T' AND lower(Name) = lower(?1)");
    Q->BindText(1, Name);
    TDateTime D;
    if (Q->Step()) {
      if (Detail::IsoToDate(Q->Text(0), D)) FDateCreated = Variant::FromDate(D);
      if (Detail::IsoToDate(Q->Text(1), D)) FDateModified = Variant::FromDate(D);
    }
  }
}

void Tables::Append(std::shared_ptr<Table> Item) {
  Detail::Session& S = SessionOf(Owner);
  CheckWritable(S);
  if (!Item || Trim(Item->Name()).empty()) Raise(adErrInvalidArgument, "A table needs a name.");
  if (S.TableExists(Item->Name()))
    Raise(adErrObjectInCollection, "Table '" + Item->Name() + "' already exists.");
  if (Item->Columns().Count() == 0)
    Raise(adErrInvalidArgument, "The table '" + Item->Name() + "' has no columns.");
  std::string Defs;
  bool AutoKey = false;
  std::string AutoName;
  for (int I = 0; I < Item->Columns().Count(); ++I) {
    bool WasAuto = AutoKey;
    Defs += (I ? ", " : "") + ColumnDef(S, Item->Columns().Item(I), &AutoKey);
    if (AutoKey && !WasAuto) AutoName = Item->Columns().Item(I).Name();
  }
  for (int I = 0; I < Item->Keys().Count(); ++I) {
    Key& K = Item->Keys().Item(I);
    if (K.Type() == adKeyForeign) continue;
    std::string Cols;
    for (int J = 0; J < K.Columns().Count(); ++J)
      Cols += (J ? ", " : "") + QuoteIdentifier(K.Columns().Item(J).Name());
    if (K.Type() == adKeyPrimary && AutoKey && K.Columns().Count() == 1 &&
        SameText(K.Columns().Item(0).Name(), AutoName))
      continue;
    Defs +=
        std::string(", ") + (K.Type() == adKeyPrimary ? "PRIMARY KEY (" : "UNIQUE (") + Cols + ")";
  }
  S.Exec("CREATE TABLE " + QuoteIdentifier(Item->Name()) + " (" + Defs + ")");
  TouchTable(S, Item->Name(), true);
  auto Loaded = std::make_shared<Table>();
  Loaded->Load(*Owner, Item->Name(), "TABLE");
  // Indexes given with the new table are created now.
  for (auto& X : Item->Indexes().Items()) Loaded->Indexes().Append(X);
  FItems.push_back(Loaded);
}

void Tables::Append(const std::string& Name) {
  auto T = std::make_shared<Table>();
  T->SetName(Name);
  Append(T);
}

void Tables::Delete(std::string_view Name) {
  Detail::Session& S = SessionOf(Owner);
  CheckWritable(S);
  std::string N = UnquoteName(Name);
  bool IsView = false;
  std::string Real = S.FindTable(N, &IsView);
  if (Real.empty()) Raise(adErrItemNotFound, kNotFound);
  S.Exec(std::string(IsView ? "DROP VIEW " : "DROP TABLE ") + QuoteIdentifier(Real));
  ForgetObject(S, "T", N);
  for (size_t I = 0; I < FItems.size(); ++I)
    if (SameText(FItems[I]->Name(), N)) {
      FItems.erase(FItems.begin() + static_cast<long>(I));
      break;
    }
}

void Tables::Refresh() {
  Detail::Session& S = SessionOf(Owner);
  auto Rs = Owner->CheckedConnection().OpenSchema(adSchemaTables);
  std::vector<std::pair<std::string, std::string>> Names;
  while (!Rs->IsEOF()) {
    Names.emplace_back(Rs->Fields().Item("TABLE_NAME").Value().AsString(),
                       Rs->Fields().Item("TABLE_TYPE").Value().AsString());
    Rs->MoveNext();
  }
  (void)S;
  std::vector<std::shared_ptr<Table>> Old;
  Old.swap(FItems);
  for (auto& [N, T] : Names) {
    std::shared_ptr<Table> X;
    for (auto& O : Old)
      if (O && SameText(O->Name(), N)) X = O;
    if (!X) X = std::make_shared<Table>();
    X->Load(*Owner, N, T);
    FItems.push_back(X);
  }
}

Table& Tables::Item(std::string_view Name) {
  if (Table* T = Find(Name)) return *T;
  if (Owner && Owner->ActiveConnection() && Owner->ActiveConnection()->IsOpen()) Refresh();
  return CatalogCollection<Table>::Item(Name);
}

// Procedures and views ------------------------------------------------------------------

std::shared_ptr<Ado::Command> Procedure::Command() const {
  auto C = std::make_shared<Ado::Command>();
  if (ParentCatalog) C->SetActiveConnection(ParentCatalog->ActiveConnection());
  C->SetCommandText(FSql);
  C->SetCommandType(adCmdText);
  return C;
}

void Procedure::SetCommand(std::shared_ptr<Ado::Command> Value) {
  if (!Value) Raise(adErrInvalidArgument, "A stored query needs a command.");
  if (ParentCatalog) {
    Detail::Session& S = SessionOf(ParentCatalog);
    CheckWritable(S);
    if (FIsView) {
      S.Exec("DROP VIEW " + QuoteIdentifier(FName));
      CreateView(S, FName, Value->CommandText());
    } else {
      CheckQuery(S, Value->CommandText());
      auto Q = S.Prepare(std::string("UPDATE ") + Detail::kCatalogTable +
                         " SET Definition = ?2, DateModified = ?3 WHERE Kind = 'P' AND "
                         "lower(Name) = lower(?1)");
      Q->BindText(1, FName);
      Q->BindText(2, Value->CommandText());
      Q->BindText(3, Detail::NowIso());
      Q->Step();
    }
  }
  FSql = Value->CommandText();
}

void Procedures::Append(const std::string& Name, Ado::Command& Command) {
  Detail::Session& S = SessionOf(Owner);
  std::string N = UnquoteName(Name);
  std::string Sql = Command.CommandText();
  bool AsView = FViews || (IsRowQuery(Sql) && Detail::ParseQuery(Sql).Params.empty());
  if (AsView)
    CreateView(S, N, Sql);
  else
    StoreQuery(S, N, Sql);
  if (AsView == FViews) {
    auto P = std::make_shared<Procedure>();
    P->ParentCatalog = Owner;
    P->FName = N;
    P->FSql = Sql;
    P->FIsView = AsView;
    FItems.push_back(P);
  }
}

void Procedures::Delete(std::string_view Name) {
  Detail::Session& S = SessionOf(Owner);
  CheckWritable(S);
  std::string N = UnquoteName(Name);
  if (FViews) {
    bool IsView = false;
    std::string Real = S.FindTable(N, &IsView);
    if (Real.empty() || !IsView) Raise(adErrItemNotFound, kNotFound);
    S.Exec("DROP VIEW " + QuoteIdentifier(Real));
    ForgetObject(S, "T", N);
  } else {
    if (!Detail::FindStoredQuery(S, N, nullptr)) Raise(adErrItemNotFound, kNotFound);
    ForgetObject(S, "P", N);
  }
  for (size_t I = 0; I < FItems.size(); ++I)
    if (SameText(FItems[I]->Name(), N)) {
      FItems.erase(FItems.begin() + static_cast<long>(I));
      break;
    }
}

void Procedures::Refresh() {
  FItems.clear();
  Detail::Session& S = SessionOf(Owner);
  if (FViews) {
    for (const Detail::TableEntry& T : S.ListTables()) {
      if (T.Type != "VIEW") continue;
      auto P = std::make_shared<Procedure>();
      P->ParentCatalog = Owner;
      P->FName = T.Name;
      P->FSql = T.Sql;
      P->FIsView = true;
      FItems.push_back(P);
    }
    return;
  }
  for (auto& Q : Detail::ReadStoredQueries(S)) {
    auto P = std::make_shared<Procedure>();
    P->ParentCatalog = Owner;
    P->FName = Q.Name;
    P->FSql = Q.Sql;
    TDateTime D;
    if (Detail::IsoToDate(Q.DateCreated, D)) P->FDateCreated = Variant::FromDate(D);
    if (Detail::IsoToDate(Q.DateModified, D)) P->FDateModified = Variant::FromDate(D);
    FItems.push_back(P);
  }
}

// Catalog -------------------------------------------------------------------------------

Catalog::Catalog() {
  FTables.Owner = this;
  FProcedures.Owner = this;
  FViews.Owner = this;
  FViews.FViews = true;
}

Catalog::~Catalog() = default;

void Catalog::SetActiveConnection(std::shared_ptr<Connection> Value) {
  FConnection = std::move(Value);
  FTablesRead = FProceduresRead = FViewsRead = false;
}

void Catalog::SetActiveConnection(const std::string& ConnectionString) {
  auto C = std::make_shared<Connection>();
  C->Open(ConnectionString);
  SetActiveConnection(C);
}

Connection& Catalog::CheckedConnection() const {
  if (!FConnection || !FConnection->IsOpen()) Raise(adErrObjectClosed, Detail::kObjectClosed);
  return *FConnection;
}

std::shared_ptr<Connection> Catalog::Create(const std::string& ConnectionString) {
  std::string Name = Detail::ConnectionItem(ConnectionString, "Provider");
  const ProviderInfo* Info = FindProvider(Name);
  if (!Info)
    Raise(adErrProviderNotFound, "Provider cannot be found. It may not be properly installed.");
  const Detail::ProviderOps* Ops = Detail::FindProviderOps(Info->Name);
  if (!Ops)
    Raise(adErrFeatureNotAvailable,
          "Object or provider is not capable of performing requested operation.");
  Ops->CreateDatabase(ConnectionString);
  auto C = std::make_shared<Connection>();
  C->Open(ConnectionString);
  SetActiveConnection(C);
  return C;
}

Ado::Tables& Catalog::Tables() {
  if (!FTablesRead) {
    FTables.Refresh();
    FTablesRead = true;
  }
  return FTables;
}

std::shared_ptr<Table> Catalog::ReadTable(std::string_view Name) {
  for (const Detail::TableEntry& T : SessionOf(this).ListTables())
    if (SameText(T.Name, Name)) {
      auto X = std::make_shared<Table>();
      X->Load(*this, T.Name, T.Type);
      return X;
    }
  return nullptr;
}

Ado::Procedures& Catalog::Procedures() {
  if (!FProceduresRead) {
    FProcedures.Refresh();
    FProceduresRead = true;
  }
  return FProcedures;
}

Ado::Views& Catalog::Views() {
  if (!FViewsRead) {
    FViews.Refresh();
    FViewsRead = true;
  }
  return FViews;
}

}  // namespace Ado
