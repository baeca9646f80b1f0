// The history commands of dbzip: a row's history listed or emptied, kept entries
// and archives restored, a row's last change undone, a row deleted with its
// archive kept, and the settings that bound the history. Changes are made again
// on the row as it is when another writer got in between, as the other changes.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>

#include "dbzip/HistoryRestore.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Masks.h"
#include "platform/rtl/SysUtils.h"
#include "tools/dbzip/DbzipSession.h"
#include "tools/zipcli/ZipCli.h"

namespace {

// Each command checks its words first, then works through a TSession. Restore, Undo and DeleteRow
// run their work as a lambda under WithRetries, which may call it again on a fresh session, so
// whatever depends on the database is read inside the lambda. History and Settings open one
// session themselves and run once. Problems with the words end the program through UsageError,
// while a missing row, archive or entry is raised as an exception.
const char* MaxAgeSetting = "history-max-age";
const char* MaxSizeSetting = "history-max-size";

// The quotes keep T a literal, since a bare t is a format code. The result, such as
// 2024-05-01T10:30:00, is a form ParseTime accepts, so a listed time can be given to --at.
std::string TimeText(TDateTime T) {
  return FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", T);
}

// "YYYY-MM-DDTHH:MM[:SS]", a space also standing for the "T".
std::optional<TDateTime> ParseTime(const std::string& Text) {
  int Y = 0, Mo = 0, D = 0, H = 0, Mi = 0, S = 0, Used = 0;
  char Sep = 0;
  // Used is written after the minutes and again after the seconds. "2024-05-01T10:30" gives N = 6
  // and Used = 16, its full length. With a trailing ":" Used stays 16 against a length of 17, so
  // the text is refused.
  const int N = std::sscanf(Text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n:%2d%n", &Y, &Mo, &D, &Sep, &H,
                            &Mi, &Used, &S, &Used);
  if (N < 6 || (Sep != 'T' && Sep != ' ') || size_t(Used) != Text.size()) return std::nullopt;
  TDateTime Date = 0, Time = 0;
  // The scan only splits the digits; a day such as 02-30 fails here.
  if (!TryEncodeDate(Y, Mo, D, Date) || !TryEncodeTime(H, Mi, N >= 7 ? S : 0, 0, Time))
    return std::nullopt;
  return Date + Time;
}

// A name given on the command line selects a kept entry by its stored name, as a
// mask, or, ending in "/", as a folder with everything below it.
bool NameSelected(const std::string& Name, const std::vector<std::string>& Names) {
  // Equality is tested before the mask, so a stored name holding mask characters still selects
  // itself. "docs/" selects "docs/a/b.txt" but not "docs2/a.txt". The empty test must precede
  // back(), which is undefined on an empty string.
  for (const std::string& N : Names)
    if (Name == N || MatchesMask(Name, N) ||
        (!N.empty() && N.back() == '/' && Name.compare(0, N.size(), N) == 0))
      return true;
  return false;
}

// The row's items kept at or before the time --at gives (all without it).
std::vector<THistoryItem> ItemsUpTo(TSession& S, int64_t Row, const TArgs& A) {
  std::vector<THistoryItem> Items = S.History->Items(Row);
  if (!A.HasAt) return Items;
  std::optional<TDateTime> At = ParseTime(A.At);
  if (!At) UsageError("not a time (YYYY-MM-DDTHH:MM:SS): " + A.At);
  // Stamps are kept to the second.
  const TDateTime Last = *At + 500.0 / MSecsPerDay;
  // Last lies half a second past the given time: a stamp of that same second is kept despite
  // rounding in the day fraction, and one a full second later is left out.
  std::vector<THistoryItem> Kept;
  for (THistoryItem& I : Items)
    if (I.At <= Last) Kept.push_back(std::move(I));
  return Kept;
}

std::string AtText(const TArgs& A) {
  return A.HasAt ? " at or before " + A.At : std::string();
}

std::string DaysText(double Days) {
  char Text[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, 0.5
  // as "0.5". It adds no terminating zero, so the string is built up to End.
  auto [End, Error] = std::to_chars(Text, Text + sizeof Text, Days);
  return Error == std::errc() ? std::string(Text, End) : "?";
}

}  // namespace

int History(const TArgs& A) {
  CheckWords(A, 0, 1, "row ID");
  std::optional<int64_t> Row;
  if (!A.Words.empty()) Row = RowId(A.Words[0]);
  TSession s(A.Db);
  // Purge returns before any listing, so --tsv has no effect with it.
  if (A.Purge) {
    const int Removed = s.History->Purge(Row);
    std::printf("%d item%s removed from the history\n", Removed, Removed == 1 ? "" : "s");
    return 0;
  }
  const std::vector<THistoryItem> Items = s.History->Items(Row);
  // This form has no heading or total, and gives Bytes beside Size for each item; the table below
  // shows Bytes only as a sum.
  if (A.Tsv) {
    for (const THistoryItem& I : Items)
      std::printf("%lld\t%lld\t%s\t%s\t%s\t%s\t%lld\t%lld\t%s\n", (long long)I.RowID,
                  (long long)I.Change, TimeText(I.At).c_str(), EscapedName(I.User).c_str(),
                  I.Operation.c_str(), HistoryKindName(I.Kind).c_str(), (long long)I.Size,
                  (long long)I.Bytes, EscapedName(I.Name).c_str());
    return 0;
  }
  std::printf("%5s %6s  %-19s  %-12s %-15s %-8s %10s  %s\n", "Row", "Change", "When", "Who",
              "Operation", "Kind", "Size", "Name");
  int64_t Bytes = 0;
  for (const THistoryItem& I : Items) {
    std::printf("%5lld %6lld  %-19s  %-12s %-15s %-8s %10lld  %s\n", (long long)I.RowID,
                (long long)I.Change, FormatDateTime("yyyy-mm-dd hh:nn:ss", I.At).c_str(),
                EscapedName(I.User).c_str(), I.Operation.c_str(), HistoryKindName(I.Kind).c_str(),
                (long long)I.Size, EscapedName(I.Name).c_str());
    Bytes += I.Bytes;
  }
  std::printf("%zu item%s, %lld bytes kept\n", Items.size(), Items.size() == 1 ? "" : "s",
              (long long)Bytes);
  return 0;
}

int Restore(const TArgs& A) {
  CheckWords(A, 1, SIZE_MAX, "row ID");
  const int64_t Id = RowId(A.Words[0]);
  const std::vector<std::string> Names(A.Words.begin() + 1, A.Words.end());
  return WithRetries(A, [&](TSession& s) {
    // The history is read before the row is looked for, because a deleted row can still have kept
    // items.
    const std::vector<THistoryItem> Items = ItemsUpTo(s, Id, A);
    const bool Exists = s.FindRow(Id);
    if (Names.empty()) {
      // The row's archive as it was kept last: in place of the row's, or as a new row.
      const THistoryItem* Archive = nullptr;
      // There is no break: the last archive in the order of Items wins, after --at has cut the
      // list. Archive points into Items, which must stay alive and unchanged until the restore is
      // done.
      for (const THistoryItem& I : Items)
        if (I.Kind == THistoryKind::Archive) Archive = &I;
      if (!Archive)
        throw Exception("The history keeps no archive of row " + IntToStr(Id) + AtText(A));
      // FindRow has already moved the table, so binding meets the chosen row if there is one.
      s.Bind();
      if (Exists) {
        RestoreArchive(s.Zip, *s.History, *Archive);
      } else {
        std::printf("%lld\n", (long long)RestoreArchiveAsNewRow(s.Zip, *s.History, *Archive));
      }
      return 0;
    }
    if (!Exists)
      throw Exception("There is no row with ID " + IntToStr(Id) +
                      ": without names, its archive comes back whole as a new row");
    s.OpenArchive(Id);
    // Nothing here drops duplicates: a name kept twice is handed to RestoreEntries twice, in the
    // order of Items.
    std::vector<THistoryItem> Chosen;
    for (const THistoryItem& I : Items)
      if (I.Kind == THistoryKind::Removed && NameSelected(I.Name, Names)) Chosen.push_back(I);
    if (Chosen.empty())
      throw Exception("The history of row " + IntToStr(Id) + " keeps no entry of that name" +
                      AtText(A));
    // The callback decides what happens to an entry whose name is already in the archive. Skipping
    // one prints a note but is no failure, so the command still returns 0.
    RestoreEntries(s.Zip, *s.History, Chosen, [&](const THistoryItem& I) {
      if (A.Overwrite) return TRestoreClash::Replace;
      std::cerr << "dbzip: " << EscapedName(I.Name)
                << " is in the archive already and stays (-o replaces it)\n";
      return TRestoreClash::Skip;
    });
    return 0;
  });
}

int Undo(const TArgs& A) {
  CheckWords(A, 1, 1, "row ID");
  const int64_t Id = RowId(A.Words[0]);
  return WithRetries(A, [&](TSession& s) {
    // SeekRow raises for a missing row, so a deleted row comes back through Restore, not through
    // Undo.
    s.SeekRow(Id);
    s.Bind();
    if (!UndoLastChange(s.Zip, *s.History))
      throw Exception("The history keeps no change of row " + IntToStr(Id));
    return 0;
  });
}

int DeleteRow(const TArgs& A) {
  CheckWords(A, 1, 1, "row ID");
  const int64_t Id = RowId(A.Words[0]);
  return WithRetries(A, [&](TSession& s) {
    s.SeekRow(Id);
    // The archive component is left unbound: the deletion works on the table and the history
    // alone, and Zip loads nothing for a row about to go.
    DeleteRowKeepingArchive(s.Table, s.History.get(), "ZIP");
    return 0;
  });
}

// No word shows both settings, a name shows that one, and a name with a value stores it and then
// shows it as read back. An unknown name is refused before the database is opened.
int Settings(const TArgs& A) {
  CheckWords(A, 0, 2, "");
  const std::string Name = A.Words.empty() ? std::string() : A.Words[0];
  if (!Name.empty() && Name != MaxAgeSetting && Name != MaxSizeSetting)
    UsageError("unknown setting " + Name + " (" + MaxAgeSetting + ", " + MaxSizeSetting + ")");
  TSession s(A.Db);
  if (A.Words.size() == 2) {
    const std::string& Value = A.Words[1];
    if (Name == MaxAgeSetting) {
      double Days = -1;
      auto [End, Error] = std::from_chars(Value.data(), Value.data() + Value.size(), Days);
      // The whole value must be consumed, so "30d" is refused. Written as !(Days >= 0), the test
      // also refuses NaN, which Days < 0 would let through.
      if (Error != std::errc() || End != Value.data() + Value.size() || !(Days >= 0))
        UsageError("not a number of days: " + Value);
      s.History->SetMaxAgeDays(Days);
    } else if (Value == "default") {
      // An empty optional means no limit of its own; the output below then marks the size with
      // "default".
      s.History->SetMaxBytes(std::nullopt);
    } else {
      int64_t Bytes = -1;
      auto [End, Error] = std::from_chars(Value.data(), Value.data() + Value.size(), Bytes);
      // A number too large for 64 bits, such as 9223372036854775808, sets Error and is refused
      // rather than wrapped.
      if (Error != std::errc() || End != Value.data() + Value.size() || Bytes < 0)
        UsageError("not a number of bytes: " + Value);
      s.History->SetMaxBytes(Bytes);
    }
  }
  if (Name.empty() || Name == MaxAgeSetting)
    std::printf("%s\t%s\n", MaxAgeSetting, DaysText(s.History->MaxAgeDays()).c_str());
  if (Name.empty() || Name == MaxSizeSetting)
    std::printf("%s\t%lld%s\n", MaxSizeSetting, (long long)s.History->MaxBytes(),
                s.History->MaxBytesSetting() ? "" : "\tdefault");
  return 0;
}
