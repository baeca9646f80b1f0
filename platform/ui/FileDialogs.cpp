/*
 * Runs the open and save dialogs through TUi and, only on a confirmed, non-empty answer, replaces
 * the stored file list and name, so a cancelled dialog keeps the previous answer.
 */
#include "platform/ui/FileDialogs.h"

#include <vector>

#include "platform/rtl/FileUtils.h"

std::string TFileDialog::WithDefaultExt(const std::string& Name, bool MustExist) const {
  if (DefaultExt().empty() || !ExtractFileExt(Name).empty()) return Name;
  // With default "zip", opening "data" gives "data.zip" unless a file "data" exists.
  if (MustExist && FileExists(Name)) return Name;
  return Name + "." + DefaultExt();
}

bool TOpenDialog::Execute(TUi& Ui) {
  std::vector<std::string> Chosen;
  if (!Ui.OpenFileDialog(FRequest, Chosen) || Chosen.empty()) return false;
  FFiles.Clear();
  for (auto& F : Chosen) FFiles.Add(WithDefaultExt(F, true));
  FRequest.FileName = FFiles[0];
  return true;
}

bool TSaveDialog::Execute(TUi& Ui) {
  std::string Chosen;
  if (!Ui.SaveFileDialog(FRequest, Chosen) || Chosen.empty()) return false;
  FRequest.FileName = WithDefaultExt(Chosen, false);
  FFiles.Clear();
  FFiles.Add(FRequest.FileName);
  return true;
}
