#include "platform/ui/ScriptedUi.h"

void TScriptedUi::ClearRecords() {
  Messages.clear();
  OpenRequests.clear();
  SaveRequests.clear();
  FolderRequests.clear();
  OpenedDocuments.clear();
  Errors.clear();
}

int TScriptedUi::MessageBox(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                            TMsgButtons Buttons) {
  Messages.push_back({Text, Caption, Icon, Buttons});
  if (FMessageAnswers.empty()) return Buttons == mbOK ? idOk : idCancel;
  int Id = FMessageAnswers.front();
  FMessageAnswers.pop_front();
  return Id;
}

bool TScriptedUi::OpenFileDialog(const TFileDialogRequest& Request,
                                 std::vector<std::string>& Files) {
  OpenRequests.push_back(Request);
  Files.clear();
  if (FOpenAnswers.empty()) return false;
  auto Answer = std::move(FOpenAnswers.front());
  FOpenAnswers.pop_front();
  if (!Answer || Answer->empty()) return false;
  Files = std::move(*Answer);
  return true;
}

bool TScriptedUi::SaveFileDialog(const TFileDialogRequest& Request, std::string& FileName) {
  SaveRequests.push_back(Request);
  if (FSaveAnswers.empty()) return false;
  auto Answer = std::move(FSaveAnswers.front());
  FSaveAnswers.pop_front();
  if (!Answer) return false;
  FileName = std::move(*Answer);
  return true;
}

std::string TScriptedUi::BrowseForFolder(const std::string& Title, const std::string& StartFolder) {
  FolderRequests.push_back({Title, StartFolder});
  if (FFolderAnswers.empty()) return {};
  std::string Folder = std::move(FFolderAnswers.front());
  FFolderAnswers.pop_front();
  return Folder;
}

bool TScriptedUi::OpenDocument(const std::string& FileName) {
  OpenedDocuments.push_back(FileName);
  if (FDocumentAnswers.empty()) return true;
  bool Started = FDocumentAnswers.front();
  FDocumentAnswers.pop_front();
  return Started;
}

void TScriptedUi::ShowError(const std::string& Message) {
  Errors.push_back(Message);
}
