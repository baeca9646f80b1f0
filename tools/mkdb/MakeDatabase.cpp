#include "tools/mkdb/MakeDatabase.h"

#include <filesystem>
#include <system_error>

#include "db/connection/MoxAdoUtils.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"

std::string EmptyArchive() {
  std::string End(22, '\0');
  End[0] = 'P';
  End[1] = 'K';
  End[2] = 5;
  End[3] = 6;
  return End;
}

bool MakeDatabaseIfMissing(const std::string& FileName) {
  if (FileExists(FileName) || DirectoryExists(FileName)) return false;
  // Built under a temporary name and renamed into place, so an interrupted build
  // never leaves a half-made database where the program looks for one.
  const std::string Temp = FileName + ".new";
  DeleteFile(Temp);
  try {
    Ado::Catalog Catalog;
    auto Connection = Catalog.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                     QuoteConnectionValue(Temp));
    // ZIP comes last, so that reading the other columns never walks a value's pages.
    Connection->Execute(
        "CREATE TABLE Table1 (ID COUNTER, [Desc] TEXT(255), Files MEMO, ZIP LONGBINARY)");
    Ado::Recordset Rows;
    Rows.Open("Table1", Connection, Ado::adOpenKeyset, Ado::adLockOptimistic, Ado::adCmdTable);
    Rows.AddNew();
    Rows.Fields()["ZIP"].SetValue(Ado::Variant::FromBytes(EmptyArchive()));
    Rows.Update();
    Rows.Close();
    Connection->Close();
  } catch (...) {
    DeleteFile(Temp);
    throw;
  }
  // A hard link never replaces a file: one made meanwhile by someone else stays.
  std::error_code Error;
  std::filesystem::create_hard_link(ToNativePath(Temp), ToNativePath(FileName), Error);
  DeleteFile(Temp);
  if (Error) {
    if (FileExists(FileName)) return false;
    throw Exception("Cannot create the database " + FileName + ": " + Error.message());
  }
  return true;
}
