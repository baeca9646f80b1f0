/*
 * Tries the candidate files in order and returns the first that exists; the last one is created on
 * demand. The short form of the choice fills in the program's folder and the user's data folder,
 * then hands over to the long form.
 */
#include "app/StartDatabase.h"

#include <QStandardPaths>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/ui/QtText.h"
#include "tools/mkdb/MakeDatabase.h"

std::string UserDataFolder() {
  // The generic folder plus the program's own name, whatever the application
  // calls itself (tests run under other names).
  return IncludeTrailingPathDelimiter(
             FromQString(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))) +
         "moxdbzip";
}

std::string StartDatabase(const std::string& Last) {
  return StartDatabase(Last, ProgramDir(), UserDataFolder());
}

std::string StartDatabase(const std::string& Last, const std::string& ProgramFolder,
                          const std::string& DataFolder) {
  if (!Last.empty() && FileExists(Last)) return Last;
  const std::string Beside = IncludeTrailingPathDelimiter(ProgramFolder) + "db.mdb";
  if (FileExists(Beside)) return Beside;
  // The folder has to exist before MakeDatabaseIfMissing can put a file in it.
  if (!ForceDirectories(DataFolder))
    throw Exception("Cannot create the folder " + DataFolder + " for the database");
  const std::string Own = IncludeTrailingPathDelimiter(DataFolder) + "db.mdb";
  MakeDatabaseIfMissing(Own);
  return Own;
}
