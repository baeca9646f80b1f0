/*
 * Tells whether a path can be used as an archive database, trying cheap file tests first and a
 * real connection with a query last, and returns the first problem found as text.
 */
#include "app/DatabaseCheck.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "db/connection/MoxAdoUtils.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/FileUtils.h"

std::string ArchiveDatabaseProblem(const std::string& File) {
  if (DirectoryExists(File)) return File + " is a folder, not a database.";
  if (!FileExists(File)) return "The database " + File + " does not exist.";
  if (access(File.c_str(), R_OK) != 0)
    return "The database " + File + " cannot be read: " + std::strerror(errno) + ".";
  // Built ahead of the try block: a failed connection and a failed query both end in this same
  // message.
  const std::string Kind = File +
                           " is not a database of archives: it has no table Table1 with the "
                           "columns ID, ZIP, Desc and Files.";
  auto Connection = std::make_shared<Ado::Connection>();
  try {
    Connection->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteConnectionValue(File));
    // No row is read: the statement only has to find the table and its columns.
    Ado::Recordset Columns;
    Columns.Open("SELECT ID, ZIP, [Desc], Files FROM Table1 WHERE 1 = 0", Connection,
                 Ado::adOpenForwardOnly, Ado::adLockReadOnly, Ado::adCmdText);
    Columns.Close();
  } catch (const std::exception&) {
    // Close may throw as well, and that must not replace the answer about to be returned.
    try {
      Connection->Close();
    } catch (const std::exception&) {
    }
    return Kind;
  }
  Connection->Close();
  return {};
}
