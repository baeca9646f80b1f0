// A scratch database for the tests of the database services: a fresh file made by
// the catalog, the demo's table, and helpers to open connections and recordsets.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TempDir.h"
#include "platform/ado/Ado.h"
#include "platform/rtl/Exceptions.h"

class AdoTest : public ::testing::Test {
 protected:
  TempDir Dir;
  std::string File = Dir / "db.mdb";

  std::string Cs(const std::string& Path = {}) const {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (Path.empty() ? File : Path);
  }
  // A new database file with the demo's table and the given rows count.
  std::shared_ptr<Ado::Connection> CreateDemo(int Rows = 0) {
    Ado::Catalog Cat;
    auto C = Cat.Create(Cs());
    C->Execute("CREATE TABLE Table1 (ID COUNTER, ZIP LONGBINARY, [Desc] TEXT(255), Files MEMO)");
    for (int I = 1; I <= Rows; ++I) {
      Ado::Command Cmd;
      Cmd.SetActiveConnection(C);
      Cmd.SetCommandText("INSERT INTO Table1 (ZIP, [Desc], Files) VALUES (:z, :d, :f)");
      Cmd.SetCommandType(Ado::adCmdText);
      Cmd.Parameters().Append(Cmd.CreateParameter("z", Ado::adLongVarBinary, Ado::adParamInput, 0,
                                                  Ado::Variant::FromBytes(std::string(I, 'z'))));
      Cmd.Parameters().Append(Cmd.CreateParameter("d", Ado::adVarWChar, Ado::adParamInput, 255,
                                                  Ado::Variant("row " + std::to_string(I))));
      Cmd.Parameters().Append(
          Cmd.CreateParameter("f", Ado::adLongVarWChar, Ado::adParamInput, 0,
                              Ado::Variant("file" + std::to_string(I) + ".txt")));
      Cmd.Execute();
    }
    return C;
  }
  std::shared_ptr<Ado::Connection> Connect(const std::string& Path = {}) {
    auto C = std::make_shared<Ado::Connection>();
    C->Open(Cs(Path));
    return C;
  }
  std::shared_ptr<Ado::Recordset> OpenTable(const std::shared_ptr<Ado::Connection>& C,
                                            const std::string& Source = "Table1",
                                            Ado::CursorLocationEnum Loc = Ado::adUseClient,
                                            Ado::LockTypeEnum Lock = Ado::adLockOptimistic,
                                            int Options = Ado::adCmdTable) {
    auto R = std::make_shared<Ado::Recordset>();
    R->SetCursorLocation(Loc);
    R->Open(Source, C, Ado::adOpenKeyset, Lock, Options);
    return R;
  }
};

// The error code of the EOleException that F raises, or 0.
template <class F>
int32_t OleCode(F&& Fn) {
  try {
    Fn();
  } catch (const EOleException& E) {
    return E.ErrorCode();
  }
  return 0;
}

template <class F>
std::string OleMessage(F&& Fn) {
  try {
    Fn();
  } catch (const EOleException& E) {
    return E.Message();
  }
  return {};
}
