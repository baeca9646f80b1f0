// Changes made from a row's history: kept entries restored into the row's archive
// by adding their raw records back, the row's last change undone, a kept archive
// put back in place of the row's or as a new row, and a row deleted with its
// archive kept. Each is one change of the row, itself kept in the history.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dbzip/MoxDbZip.h"
#include "dbzip/RowHistory.h"

// What to do with a kept entry whose stored name the archive holds already.
enum class TRestoreClash { Replace, Skip, Stop };
using TAskClash = std::function<TRestoreClash(const THistoryItem& Item)>;

// The newest item of each name among Items, in the order of the names' first
// appearance; archives and added names are left out.
std::vector<THistoryItem> NewestOfEachName(const std::vector<THistoryItem>& Items);

// Adds the kept entries Items (removed entries) back into the archive of the row
// Zip shows, as one change named Operation; the newest of each name is taken.
// Entries whose name the archive holds are put to Ask first (all of them, before
// anything changes): Stop raises EAbort with nothing changed. Answers how many
// were restored.
int RestoreEntries(TMoxDbZip& Zip, TRowHistory& History, const std::vector<THistoryItem>& Items,
                   const TAskClash& Ask, const std::string& Operation = "Restore");

// Puts the kept archive Item in place of the archive of the row Zip's dataset is
// on (the archive it replaces is kept in turn), in one post.
void RestoreArchive(TMoxDbZip& Zip, TRowHistory& History, const THistoryItem& Item,
                    const std::string& Operation = "Restore");

// Stores the kept archive Item as a new row with the description it had; answers
// the new row's key.
int64_t RestoreArchiveAsNewRow(TMoxDbZip& Zip, TRowHistory& History, const THistoryItem& Item);

// Undoes the last change kept for the row Zip shows: what it took away comes back
// and what it added goes, as one change named "Undo". False when the history
// holds no change of the row.
bool UndoLastChange(TMoxDbZip& Zip, TRowHistory& History);

// Deletes the current row of Table, keeping its archive (field ZipField) with its
// description and file list as one history item in the same transaction. History
// may be null: the row is deleted as before.
void DeleteRowKeepingArchive(TDataSet& Table, TRowHistory* History, const std::string& ZipField);
