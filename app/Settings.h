// Where the window keeps what it remembers between runs: one settings file under
// the XDG config folder ($XDG_CONFIG_HOME/moxdbzip/moxdbzip.conf, by default in
// ~/.config), and the list of recent databases kept in it.
#pragma once

#include <QSettings>
#include <memory>
#include <string>
#include <vector>

std::unique_ptr<QSettings> AppSettings();

// How many databases the recent list holds.
constexpr size_t MaxRecentDatabases = 8;
// List with File moved (or added) to its front, each file once, at most Max long.
std::vector<std::string> WithRecent(std::vector<std::string> List, const std::string& File,
                                    size_t Max = MaxRecentDatabases);

std::vector<std::string> ReadRecentDatabases(QSettings& Settings);
void WriteRecentDatabases(QSettings& Settings, const std::vector<std::string>& List);
