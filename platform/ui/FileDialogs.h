// The window's file dialogs as small objects holding their settings (filter,
// default extension, options) and the last answer, shown through TUi.
#pragma once

#include <string>

#include "platform/rtl/Strings.h"
#include "platform/ui/Ui.h"

class TFileDialog {
 public:
  const std::string& Filter() const { return FRequest.Filter; }
  void SetFilter(const std::string& Value) { FRequest.Filter = Value; }
  const std::string& DefaultExt() const { return FRequest.DefaultExt; }
  void SetDefaultExt(const std::string& Value) { FRequest.DefaultExt = Value; }
  unsigned Options() const { return FRequest.Options; }
  void SetOptions(unsigned Value) { FRequest.Options = Value; }
  const std::string& Title() const { return FRequest.Title; }
  void SetTitle(const std::string& Value) { FRequest.Title = Value; }
  const std::string& InitialDir() const { return FRequest.InitialDir; }
  void SetInitialDir(const std::string& Value) { FRequest.InitialDir = Value; }
  // The proposed name before Execute, the chosen one (the first) after it.
  const std::string& FileName() const { return FRequest.FileName; }
  void SetFileName(const std::string& Value) { FRequest.FileName = Value; }
  // Every chosen file of the last confirmed dialog.
  const TStrings& Files() const { return FFiles; }

 protected:
  // A name typed without extension gets the default one.
  std::string WithDefaultExt(const std::string& Name, bool MustExist) const;
  TFileDialogRequest FRequest;
  TStringList FFiles;
};

class TOpenDialog : public TFileDialog {
 public:
  // True when confirmed; FileName and Files hold the choice.
  bool Execute(TUi& Ui);
};

class TSaveDialog : public TFileDialog {
 public:
  bool Execute(TUi& Ui);
};
