// Whether a file is a database of archives the window can work with, asked before
// the window lets go of the database it has open.
#pragma once

#include <string>

// Empty when File can be opened as a database holding the table Table1 with the
// columns ID, ZIP, Desc and Files; else the one message that says why not (it is
// missing, a folder, unreadable, or no database of this kind). Nothing is written.
std::string ArchiveDatabaseProblem(const std::string& File);
