// Commands and their parameters.
#include "platform/ado/Command.h"

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/detail/Internal.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

namespace {
const char* kNotFound =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";

// The SQL text of the command and whether it names a stored query.
std::string CommandSql(Command& C, Detail::Session& S) {
  // The order of these tests decides what the text means. Unless the type is adCmdText, a stored
  // query of that name is tried first, so with adCmdUnknown it wins over a table of the same name.
  // Text that matches neither a query nor a table is returned unchanged as SQL.
  std::string Name = UnquoteName(C.CommandText());
  Detail::StoredQuery Q;
  if (C.CommandType() != adCmdText && Detail::FindStoredQuery(S, Name, &Q)) return Q.Sql;
  if (C.CommandType() == adCmdStoredProc)
    Raise(DB_E_NOTABLE, "The query '" + Name + "' does not exist.", C.ActiveConnection().get());
  if ((C.CommandType() == adCmdTable || C.CommandType() == adCmdTableDirect) ||
      (C.CommandType() == adCmdUnknown && S.TableExists(Name)))
    return "SELECT * FROM " + QuoteIdentifier(Name);
  return C.CommandText();
}
}  // namespace

// Rebuilds the list from the parameters that parsing finds in the SQL. Values already set survive
// when the name still matches; type, size and precision come from the query again, and entries the
// SQL doesn't mention are dropped.
void Parameters::Refresh() {
  auto Conn = FOwner.ActiveConnection();
  if (!Conn) Raise(adErrObjectClosed, Detail::kObjectClosed);
  Detail::Session& S = Detail::CheckSession(Conn->Session());
  const std::string Sql = CommandSql(FOwner, S);
  auto D = S.NewDialect(Sql);
  Detail::ParsedQuery P = Detail::ParseQuery(Sql, D.get());
  std::vector<std::shared_ptr<Parameter>> Fresh;
  for (auto& X : P.Params) {
    Parameter* Old = Find(X.Name);
    auto N = std::make_shared<Parameter>(X.Name, X.Type.Type, adParamInput, X.Type.DefinedSize,
                                         Old ? Old->Value() : Variant());
    N->SetPrecision(X.Type.Precision);
    Fresh.push_back(N);
  }
  // Replaced only after the loop, because Find above still searches the old items for their
  // values.
  FItems = std::move(Fresh);
}

Parameter& Parameters::Item(int Index) const {
  if (Index < 0 || Index >= Count()) Raise(adErrItemNotFound, kNotFound);
  return *FItems[static_cast<size_t>(Index)];
}

Parameter& Parameters::Item(std::string_view Name) const {
  if (Parameter* P = Find(Name)) return *P;
  Raise(adErrItemNotFound, kNotFound);
}

Parameter* Parameters::Find(std::string_view Name) const {
  std::string N = UnquoteName(Name);
  for (auto& P : FItems)
    if (SameText(P->Name(), N) || SameText(UnquoteName(P->Name()), N)) return P.get();
  return nullptr;
}

void Parameters::Delete(int Index) {
  // Called for its range check alone: a bad index raises here, before erase could get an invalid
  // iterator.
  Item(Index);
  FItems.erase(FItems.begin() + Index);
}

void Parameters::Delete(std::string_view Name) {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (SameText(FItems[I]->Name(), Name)) {
      FItems.erase(FItems.begin() + static_cast<long>(I));
      return;
    }
  Raise(adErrItemNotFound, kNotFound);
}

Command::Command() = default;
Command::~Command() = default;

std::shared_ptr<Parameter> Command::CreateParameter(const std::string& Name, DataTypeEnum Type,
                                                    ParameterDirectionEnum Direction, int Size,
                                                    Variant Value) {
  return std::make_shared<Parameter>(Name, Type, Direction, Size, std::move(Value));
}

std::shared_ptr<Recordset> Command::Execute(int* RecordsAffected, int Options) {
  // Cleared before anything can raise; it also stays 0 when the command returns rows.
  if (RecordsAffected) *RecordsAffected = 0;
  if (!FConnection) Raise(adErrObjectClosed, Detail::kObjectClosed);
  Detail::Session& S = Detail::CheckSession(FConnection->Session());
  Connection* C = FConnection.get();
  try {
    const std::string Sql = CommandSql(*this, S);
    auto D = S.NewDialect(Sql);
    Detail::ParsedQuery P = Detail::ParseQuery(Sql, D.get());
    auto Q = S.Prepare(P.Sql);
    // A statement with result columns is only prepared here, not stepped; the recordset opens the
    // command itself.
    if (Q->ColumnCount() > 0) {
      auto Rs = std::make_shared<Recordset>();
      Rs->SetCursorLocation(FConnection->CursorLocation());
      Rs->Open(*this, adOpenForwardOnly, adLockReadOnly, Options);
      return Rs;
    }
    // With FNamedParameters set, a match by name comes first; otherwise the position decides.
    // Items count from 0 and Bind from 1, so the second parameter (I = 1) takes item 1 and is
    // bound at 2.
    for (size_t I = 0; I < P.Params.size(); ++I) {
      Parameter* Found = FNamedParameters ? FParameters.Find(P.Params[I].Name) : nullptr;
      if (!Found && static_cast<int>(I) < FParameters.Count())
        Found = &FParameters.Item(static_cast<int>(I));
      if (!Found || Found->Value().IsEmpty())
        Raise(E_FAIL_, "No value given for one or more required parameters.");
      ColumnInfo Ci;
      // The type declared in the query wins. An adVariant there falls back to the parameter's own
      // type, and if that is adVariant or adEmpty too, the value is bound without column
      // information.
      Ci.Type = P.Params[I].Type.Type == adVariant ? Found->Type() : P.Params[I].Type.Type;
      Q->Bind(static_cast<int>(I + 1), Found->Value(),
              Ci.Type == adVariant || Ci.Type == adEmpty ? nullptr : &Ci);
    }
    // Must come before the first Step, which starts running the statement.
    if (S.ReadOnly && !Q->ReadsOnly()) Raise(E_FAIL_, Detail::kReadOnlyDatabase);
    while (Q->Step()) {
    }
    if (RecordsAffected) *RecordsAffected = static_cast<int>(Q->Changes());
  } catch (const EOleException& E) {
    C->Fail(E.ErrorCode(), E.Message(), E.Source(), E.NativeError());
  }
  // An action query yields a recordset that was never opened, not a null pointer.
  return std::make_shared<Recordset>();
}

}  // namespace Ado
