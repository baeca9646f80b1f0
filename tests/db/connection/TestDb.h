// Helpers for the connection tests: real SQLite database files made through the
// database services, a connection string for them, a read-only file, a scripted
// login interface and a dataset stand-in.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoLoginUi.h"
#include "db/connection/MoxAdoUtils.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/Exceptions.h"

inline std::string JetString(const std::string& FileName) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteConnectionValue(FileName) +
         ";Persist Security Info=False";
}

// Table1 (the demo's table) holding Rows rows, on an open connection.
inline void MakeTable(Ado::Connection& c, int Rows) {
  c.Execute("CREATE TABLE Table1 (ID COUNTER, ZIP LONGBINARY, [Desc] TEXT(255), Files MEMO)");
  c.BeginTrans();
  for (int i = 0; i < Rows; ++i)
    c.Execute("INSERT INTO Table1 ([Desc], Files) VALUES ('row " + std::to_string(i) +
              "', 'a.txt')");
  c.CommitTrans();
}

// Creates FileName with Table1 holding Rows rows.
inline void MakeDatabase(const std::string& FileName, int Rows = 3) {
  Ado::Catalog catalog;
  std::shared_ptr<Ado::Connection> c = catalog.Create(
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteConnectionValue(FileName));
  MakeTable(*c, Rows);
  c->Close();
}

// Runs SQL on the file through a connection of its own.
inline void RunSql(const std::string& FileName, const std::vector<std::string>& Statements) {
  auto c = std::make_shared<Ado::Connection>();
  c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteConnectionValue(FileName));
  for (const std::string& s : Statements) c->Execute(s);
  c->Close();
}

inline std::string QueryText(const std::string& FileName, const std::string& Sql) {
  auto c = std::make_shared<Ado::Connection>();
  c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteConnectionValue(FileName));
  std::string out;
  std::shared_ptr<Ado::Recordset> rs = c->Execute(Sql);
  for (; !rs->IsEOF(); rs->MoveNext()) {
    for (int i = 0; i < rs->Fields().Count(); ++i)
      out += (i ? "|" : "") + rs->Fields().Item(i).Value().AsString();
    out += "\n";
  }
  c->Close();
  return out;
}

// Makes a file unwritable for this process, also for root (immutable flag), and
// gives it back at the end. Writable() tells whether that worked here.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(std::string Name) : FName(std::move(Name)) {
    ::chmod(FName.c_str(), 0444);
    if (::access(FName.c_str(), W_OK) == 0) SetImmutable(true);
  }
  ~ReadOnlyFile() {
    if (FImmutable) SetImmutable(false);
    ::chmod(FName.c_str(), 0644);
  }
  bool Writable() const { return ::access(FName.c_str(), W_OK) == 0; }

 private:
  void SetImmutable(bool On) {
    int fd = ::open(FName.c_str(), O_RDONLY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = On ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) FImmutable = On;
    }
    ::close(fd);
  }
  std::string FName;
  bool FImmutable = false;
};

// A login interface that answers from a script and records what it was shown.
class ScriptedLoginUi : public TMoxAdoLoginUi {
 public:
  struct Answer {
    bool Ok;
    std::string UserName, Password, DbPassword;
  };
  std::vector<Answer> Answers;  // consumed in order; when used up: Cancel
  std::vector<TMoxAdoLoginData> Shown;
  std::vector<std::string> Messages;

  bool Execute(TMoxAdoLoginData& Data) override {
    Shown.push_back(Data);
    if (Shown.size() > Answers.size()) return false;
    const Answer& a = Answers[Shown.size() - 1];
    Data.UserName = a.UserName;
    Data.Password = a.Password;
    Data.DbPassword = a.DbPassword;
    return a.Ok;
  }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
};

// A dataset stand-in that records how the connection treats it.
struct FakeDataset : TMoxAdoDatasetLink {
  FakeDataset(std::vector<std::string>& Log, std::string Name, bool Fails = false)
      : FLog(Log), FName(std::move(Name)), FFails(Fails) {}
  void CloseByDatabase() override {
    FLog.push_back("close " + FName);
    if (Also) Also();
    if (FFails) throw EDatabaseError("close failed: " + FName);
  }
  void SetReadOnlyByDatabase() override { FLog.push_back("readonly " + FName); }
  std::function<void()> Also;
  std::vector<std::string>& FLog;
  std::string FName;
  bool FFails;
};
