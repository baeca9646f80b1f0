/*
 * Opens the settings and handles the recent list; WithRecent works on a copy, so a change lasts
 * only once WriteRecentDatabases gets the result.
 */
#include "app/Settings.h"

#include <QStringList>
#include <algorithm>

#include "platform/ui/QtText.h"

std::unique_ptr<QSettings> AppSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "moxdbzip",
                                     "moxdbzip");
}

std::vector<std::string> WithRecent(std::vector<std::string> List, const std::string& File,
                                    size_t Max) {
  // Names are compared exactly, letter case included.
  List.erase(std::remove(List.begin(), List.end(), File), List.end());
  List.insert(List.begin(), File);
  // The oldest names fall off the end: {a, b} with c and Max 2 gives {c, a}.
  if (List.size() > Max) List.resize(Max);
  return List;
}

std::vector<std::string> ReadRecentDatabases(QSettings& Settings) {
  std::vector<std::string> List;
  // A missing key yields an empty list.
  for (const QString& F : Settings.value("Databases/Recent").toStringList())
    if (!F.isEmpty()) List.push_back(FromQString(F));
  return List;
}

void WriteRecentDatabases(QSettings& Settings, const std::vector<std::string>& List) {
  QStringList Files;
  for (const std::string& F : List) Files << ToQString(F);
  Settings.setValue("Databases/Recent", Files);
}
