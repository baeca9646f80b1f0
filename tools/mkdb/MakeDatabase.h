// The program's starting database: Table1 (ID COUNTER, Desc TEXT(255), Files
// MEMO, ZIP LONGBINARY) with one row whose ZIP holds an empty archive, so that a
// first start can add files at once. Like every database the provider creates, it
// gives freed pages back to the file system (incremental vacuum).
#pragma once

#include <string>

// The empty archive: its end record alone (22 bytes).
std::string EmptyArchive();

// Creates the database FileName when no file of that name exists; an existing
// file is never touched. True when it was created. Failures raise.
bool MakeDatabaseIfMissing(const std::string& FileName);
