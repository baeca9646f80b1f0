// Shared set-up: a table of numbered rows and an event recorder.
#pragma once

#include <string>
#include <vector>

#include "MemDataSet.h"

// Columns ID (integer), Name (string 20), Score (float), Data (blob); rows 1..N
// named "row<i>" with score i * 1.5.
inline void FillNumbered(TMemDataSet& ds, int N) {
  ds.AddColumn({"ID", ftInteger, 0, true});
  ds.AddColumn({"Name", ftString, 20});
  ds.AddColumn({"Score", ftFloat});
  ds.AddColumn({"Data", ftBlob});
  for (int i = 1; i <= N; ++i) ds.AddRow({i, "row" + std::to_string(i), i * 1.5, TVariant::Null()});
}

inline int CurrentId(TDataSet& ds) {
  return ds.FieldByName("ID")->AsInteger();
}

// Hooks every before/after event of a dataset into one log (shared with the
// dataset's own log of internal operations).
inline void RecordEvents(TMemDataSet& ds) {
  auto on = [&ds](const char* name) { return [&ds, name](TDataSet*) { ds.Log.push_back(name); }; };
  ds.BeforeOpen = on("BeforeOpen");
  ds.AfterOpen = on("AfterOpen");
  ds.BeforeClose = on("BeforeClose");
  ds.AfterClose = on("AfterClose");
  ds.BeforeInsert = on("BeforeInsert");
  ds.AfterInsert = on("AfterInsert");
  ds.BeforeEdit = on("BeforeEdit");
  ds.AfterEdit = on("AfterEdit");
  ds.BeforePost = on("BeforePost");
  ds.AfterPost = on("AfterPost");
  ds.BeforeCancel = on("BeforeCancel");
  ds.AfterCancel = on("AfterCancel");
  ds.BeforeDelete = on("BeforeDelete");
  ds.AfterDelete = on("AfterDelete");
  ds.BeforeScroll = on("BeforeScroll");
  ds.AfterScroll = on("AfterScroll");
  ds.OnNewRecord = on("OnNewRecord");
}
