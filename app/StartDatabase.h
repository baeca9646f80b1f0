// Which database the window opens when it is not told: the one used last, else
// "db.mdb" beside the program (a build keeps one there), else "db.mdb" in the
// user's data folder, where an installed program keeps its data.
#pragma once

#include <string>

// Last: the database used last (empty when none). The data folder's database is
// made (Table1 with one empty archive) when it does not exist; failures raise.
std::string StartDatabase(const std::string& Last);
// The same choice with the folders given (tests use their own).
std::string StartDatabase(const std::string& Last, const std::string& ProgramFolder,
                          const std::string& DataFolder);
// The user's data folder for this program: $XDG_DATA_HOME/moxdbzip (by default
// ~/.local/share/moxdbzip).
std::string UserDataFolder();
