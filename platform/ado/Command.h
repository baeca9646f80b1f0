// A command on a connection: SQL text, a table name or a stored query (kept by the
// provider in its own catalog table) with parameters.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/Properties.h"
#include "platform/ado/Variant.h"

namespace Ado {

class Connection;
class Recordset;

class Parameter {
 public:
  Parameter() = default;
  Parameter(std::string Name, DataTypeEnum Type, ParameterDirectionEnum Direction, int Size,
            Variant Value)
      : FName(std::move(Name)),
        FType(Type),
        FDirection(Direction),
        FSize(Size),
        FValue(std::move(Value)) {}
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  DataTypeEnum Type() const { return FType; }
  void SetType(DataTypeEnum Value) { FType = Value; }
  ParameterDirectionEnum Direction() const { return FDirection; }
  void SetDirection(ParameterDirectionEnum Value) { FDirection = Value; }
  int Size() const { return FSize; }
  void SetSize(int Value) { FSize = Value; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }
  int NumericScale() const { return FNumericScale; }
  void SetNumericScale(int Value) { FNumericScale = Value; }
  int Attributes() const { return FAttributes; }
  void SetAttributes(int Value) { FAttributes = Value; }
  const Variant& Value() const { return FValue; }
  void SetValue(Variant Value) { FValue = std::move(Value); }

 private:
  std::string FName;
  DataTypeEnum FType = adVariant;
  ParameterDirectionEnum FDirection = adParamInput;
  int FSize = 0;
  int FPrecision = 0;
  int FNumericScale = 0;
  int FAttributes = 0;
  Variant FValue;
};

class Command;

class Parameters {
 public:
  explicit Parameters(Command& Owner) : FOwner(Owner) {}
  // Reads the parameters of the stored query (or of ":name" / "?" references of SQL
  // text) from the provider; each gets its name, type, size and Direction.
  void Refresh();
  int Count() const { return static_cast<int>(FItems.size()); }
  // 0-based or by name without regard to case; missing: adErrItemNotFound.
  Parameter& Item(int Index) const;
  Parameter& Item(std::string_view Name) const;
  Parameter& operator[](int Index) const { return Item(Index); }
  Parameter& operator[](std::string_view Name) const { return Item(Name); }
  Parameter* Find(std::string_view Name) const;
  void Append(std::shared_ptr<Parameter> P) { FItems.push_back(std::move(P)); }
  void Delete(int Index);
  void Delete(std::string_view Name);
  void Clear() { FItems.clear(); }

 private:
  Command& FOwner;
  std::vector<std::shared_ptr<Parameter>> FItems;
};

class Command {
 public:
  Command();
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::shared_ptr<Connection> ActiveConnection() const { return FConnection; }
  void SetActiveConnection(std::shared_ptr<Connection> Value) { FConnection = std::move(Value); }
  // For adCmdStoredProc and adCmdTable the text is a name: bare, [bracketed] or
  // "double-quoted". Changing it keeps the Parameters collection.
  const std::string& CommandText() const { return FCommandText; }
  void SetCommandText(const std::string& Value) { FCommandText = Value; }
  CommandTypeEnum CommandType() const { return FCommandType; }
  void SetCommandType(CommandTypeEnum Value) { FCommandType = Value; }
  int CommandTimeout() const { return FCommandTimeout; }
  void SetCommandTimeout(int Value) { FCommandTimeout = Value; }
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value) { FPrepared = Value; }
  // With NamedParameters values bind by parameter name, else by position.
  bool NamedParameters() const { return FNamedParameters; }
  void SetNamedParameters(bool Value) { FNamedParameters = Value; }
  Ado::Parameters& Parameters() { return FParameters; }
  Ado::Properties& Properties() { return FProperties; }
  std::shared_ptr<Parameter> CreateParameter(const std::string& Name = {},
                                             DataTypeEnum Type = adEmpty,
                                             ParameterDirectionEnum Direction = adParamInput,
                                             int Size = 0, Variant Value = {});
  // Runs the command; row-returning commands give an open read-only forward-only
  // recordset (open one through Recordset::Open(Command&) for other cursors).
  std::shared_ptr<Recordset> Execute(int* RecordsAffected = nullptr, int Options = -1);

 private:
  std::shared_ptr<Connection> FConnection;
  std::string FCommandText;
  CommandTypeEnum FCommandType = adCmdUnknown;
  int FCommandTimeout = 30;
  bool FPrepared = false;
  bool FNamedParameters = false;
  Ado::Parameters FParameters{*this};
  Ado::Properties FProperties;
};

}  // namespace Ado
