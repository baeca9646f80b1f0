// A TUi whose answers are queued in advance and whose questions are recorded, so
// that tests drive the window's dialogs without a user. A question without a
// queued answer is answered as if the user cancelled it.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Ui.h"

class TScriptedUi : public TUi {
 public:
  struct TMessage {
    std::string Text;
    std::string Caption;
    TMsgIcon Icon;
    TMsgButtons Buttons;
  };
  struct TFolderRequest {
    std::string Title;
    std::string StartFolder;
  };

  // Queue answers, consumed first in, first out.
  void AnswerMessage(int Id) { FMessageAnswers.push_back(Id); }
  void AnswerOpen(std::vector<std::string> Files) { FOpenAnswers.push_back(std::move(Files)); }
  void CancelOpen() { FOpenAnswers.push_back(std::nullopt); }
  void AnswerSave(std::string FileName) { FSaveAnswers.push_back(std::move(FileName)); }
  void CancelSave() { FSaveAnswers.push_back(std::nullopt); }
  void AnswerFolder(std::string Folder) { FFolderAnswers.push_back(std::move(Folder)); }
  void AnswerOpenDocument(bool Started) { FDocumentAnswers.push_back(Started); }

  // What was asked, in order.
  std::vector<TMessage> Messages;
  std::vector<TFileDialogRequest> OpenRequests;
  std::vector<TFileDialogRequest> SaveRequests;
  std::vector<TFolderRequest> FolderRequests;
  std::vector<std::string> OpenedDocuments;
  std::vector<std::string> Errors;

  // Answers still queued (a test that queued more than was asked may want to know).
  size_t PendingAnswers() const {
    return FMessageAnswers.size() + FOpenAnswers.size() + FSaveAnswers.size() +
           FFolderAnswers.size() + FDocumentAnswers.size();
  }
  void ClearRecords();

  int MessageBox(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                 TMsgButtons Buttons) override;
  bool OpenFileDialog(const TFileDialogRequest& Request, std::vector<std::string>& Files) override;
  bool SaveFileDialog(const TFileDialogRequest& Request, std::string& FileName) override;
  std::string BrowseForFolder(const std::string& Title, const std::string& StartFolder) override;
  bool OpenDocument(const std::string& FileName) override;
  void ShowError(const std::string& Message) override;

 private:
  std::deque<int> FMessageAnswers;
  std::deque<std::optional<std::vector<std::string>>> FOpenAnswers;
  std::deque<std::optional<std::string>> FSaveAnswers;
  std::deque<std::string> FFolderAnswers;
  std::deque<bool> FDocumentAnswers;
};
