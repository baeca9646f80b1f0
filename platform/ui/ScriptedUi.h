// A TUi whose answers are queued in advance and whose questions are recorded, so
// that tests drive the window's dialogs without a user. A question without a
// queued answer is answered as if the user cancelled it.
#pragma once

#include <deque>
#include <functional>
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
  struct TChoice {
    std::string Text;
    std::string Caption;
    std::vector<std::string> Buttons;
  };
  struct TInput {
    std::string Text;
    std::string Caption;
    std::string Value;  // the text proposed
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
  void AnswerInput(std::string Text) { FInputAnswers.push_back(std::move(Text)); }
  void CancelInput() { FInputAnswers.push_back(std::nullopt); }
  void AnswerFolder(std::string Folder) { FFolderAnswers.push_back(std::move(Folder)); }
  // Choose returns the index of the button with this caption (-1 when none has it).
  void AnswerChoice(std::string Button) { FChoiceAnswers.push_back(std::move(Button)); }
  // ChooseRows confirms with these rows chosen (none: the user closed the list).
  void AnswerRows(std::vector<int> Rows) { FRowAnswers.push_back(std::move(Rows)); }
  void AnswerOpenDocument(bool Started, std::string Reason = {}) {
    FDocumentAnswers.push_back({Started, std::move(Reason)});
  }
  // Presses Cancel of the next progress window at its first update for which
  // When holds.
  void CancelProgressWhen(std::function<bool(const TProgressState&)> When) {
    FCancelWhen = std::move(When);
  }
  // Called with every progress update, on the user-interface thread, while the
  // work runs (a test may act there as a user would meanwhile).
  std::function<void(const TProgressState&)> OnProgressUpdate;

  // What was asked, in order.
  std::vector<TMessage> Messages;
  std::vector<TFileDialogRequest> OpenRequests;
  std::vector<TFileDialogRequest> SaveRequests;
  std::vector<TChoice> Choices;
  std::vector<TInput> Inputs;
  std::vector<TFolderRequest> FolderRequests;
  std::vector<TRowChoiceRequest> RowChoices;
  // Captions of the progress windows begun, and every update they received.
  std::vector<std::string> ProgressCaptions;
  std::vector<TProgressState> ProgressUpdates;
  // How many times a progress window's Cancel was pressed.
  int ProgressCancels = 0;
  std::vector<std::string> OpenedDocuments;
  std::vector<std::string> Errors;

  // Answers still queued (a test that queued more than was asked may want to know).
  size_t PendingAnswers() const {
    return FMessageAnswers.size() + FOpenAnswers.size() + FSaveAnswers.size() +
           FFolderAnswers.size() + FDocumentAnswers.size() + FChoiceAnswers.size() +
           FInputAnswers.size() + FRowAnswers.size();
  }
  void ClearRecords();

  int MessageBox(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                 TMsgButtons Buttons) override;
  bool OpenFileDialog(const TFileDialogRequest& Request, std::vector<std::string>& Files) override;
  bool SaveFileDialog(const TFileDialogRequest& Request, std::string& FileName) override;
  bool InputText(const std::string& Text, const std::string& Caption, std::string& Value) override;
  std::string BrowseForFolder(const std::string& Title, const std::string& StartFolder) override;
  int Choose(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
             const std::vector<std::string>& Buttons) override;
  bool ChooseRows(const TRowChoiceRequest& Request, std::vector<int>& Chosen) override;
  bool OpenDocument(const std::string& FileName, std::string& Reason) override;
  std::unique_ptr<TProgressView> BeginProgress(const std::string& Caption,
                                               std::function<void()> OnCancel) override;
  void ShowError(const std::string& Message) override;

 private:
  std::deque<int> FMessageAnswers;
  std::deque<std::optional<std::vector<std::string>>> FOpenAnswers;
  std::deque<std::optional<std::string>> FSaveAnswers;
  std::deque<std::string> FFolderAnswers;
  std::deque<std::pair<bool, std::string>> FDocumentAnswers;
  std::deque<std::string> FChoiceAnswers;
  std::deque<std::optional<std::string>> FInputAnswers;
  std::deque<std::vector<int>> FRowAnswers;
  std::function<bool(const TProgressState&)> FCancelWhen;
};
