/*
 * Plays the user without showing anything: a call that asks something first records its request in
 * a public list, then takes the next prepared answer from the front of the queue for its kind.
 * With an empty queue it acts as if the user had declined, except that an OK-only box returns idOk
 * and OpenDocument succeeds. An answer is used up once taken, even if it turns out not to fit.
 * Progress is scripted by a condition instead of a queue.
 */
#include "platform/ui/ScriptedUi.h"

#include <utility>

// Only the records go; prepared answers and a waiting cancel condition stay for the calls to come.
void TScriptedUi::ClearRecords() {
  Messages.clear();
  OpenRequests.clear();
  SaveRequests.clear();
  Choices.clear();
  Inputs.clear();
  FolderRequests.clear();
  RowChoices.clear();
  ProgressCaptions.clear();
  ProgressUpdates.clear();
  ProgressCancels = 0;
  OpenedDocuments.clear();
  Errors.clear();
}

int TScriptedUi::MessageBox(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                            TMsgButtons Buttons) {
  Messages.push_back({Text, Caption, Icon, Buttons});
  if (FMessageAnswers.empty()) return Buttons == mbOK ? idOk : idCancel;
  // Returned as prepared, without a check that Buttons offers it.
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
  // An answer without a value and an empty list both mean cancelled.
  if (!Answer || Answer->empty()) return false;
  Files = std::move(*Answer);
  return true;
}

bool TScriptedUi::SaveFileDialog(const TFileDialogRequest& Request, std::string& FileName) {
  SaveRequests.push_back(Request);
  if (FSaveAnswers.empty()) return false;
  auto Answer = std::move(FSaveAnswers.front());
  FSaveAnswers.pop_front();
  // Cancelled: FileName is left alone, as in TQtUi.
  if (!Answer) return false;
  FileName = std::move(*Answer);
  return true;
}

bool TScriptedUi::InputText(const std::string& Text, const std::string& Caption,
                            std::string& Value) {
  // Records the proposed text, before the answer replaces Value.
  Inputs.push_back({Text, Caption, Value});
  if (FInputAnswers.empty()) return false;
  auto Answer = std::move(FInputAnswers.front());
  FInputAnswers.pop_front();
  if (!Answer) return false;
  Value = std::move(*Answer);
  return true;
}

std::string TScriptedUi::BrowseForFolder(const std::string& Title, const std::string& StartFolder) {
  FolderRequests.push_back({Title, StartFolder});
  if (FFolderAnswers.empty()) return {};
  std::string Folder = std::move(FFolderAnswers.front());
  FFolderAnswers.pop_front();
  return Folder;
}

int TScriptedUi::Choose(const std::string& Text, const std::string& Caption, TMsgIcon,
                        const std::vector<std::string>& Buttons) {
  Choices.push_back({Text, Caption, Buttons});
  if (FChoiceAnswers.empty()) return -1;
  std::string Answer = std::move(FChoiceAnswers.front());
  FChoiceAnswers.pop_front();
  // Answers are button captions, not positions; a caption that is not on offer gives -1, and of
  // equal captions the first counts.
  for (size_t i = 0; i < Buttons.size(); ++i)
    if (Buttons[i] == Answer) return int(i);
  return -1;
}

bool TScriptedUi::ChooseRows(const TRowChoiceRequest& Request, std::vector<int>& Chosen) {
  RowChoices.push_back(Request);
  Chosen.clear();
  if (FRowAnswers.empty()) return false;
  std::vector<int> Answer = std::move(FRowAnswers.front());
  FRowAnswers.pop_front();
  // Rows out of range are dropped: with 3 rows, an answer of 0, 3 and -1 leaves just 0. Order and
  // repeats stay as prepared, not sorted as in TQtUi.
  for (int Row : Answer)
    if (Row >= 0 && Row < int(Request.Rows.size())) Chosen.push_back(Row);
  return !Chosen.empty();
}

bool TScriptedUi::OpenDocument(const std::string& FileName, std::string& Reason) {
  OpenedDocuments.push_back(FileName);
  Reason.clear();
  if (FDocumentAnswers.empty()) return true;
  auto [Started, Why] = std::move(FDocumentAnswers.front());
  FDocumentAnswers.pop_front();
  Reason = std::move(Why);
  return Started;
}

namespace {

class TScriptedProgress : public TProgressView {
 public:
  TScriptedProgress(TScriptedUi& Ui, std::function<bool(const TProgressState&)> CancelWhen,
                    std::function<void()> OnCancel)
      : FUi(Ui), FCancelWhen(std::move(CancelWhen)), FOnCancel(std::move(OnCancel)) {}
  void Update(const TProgressState& State) override {
    FUi.ProgressUpdates.push_back(State);
    if (FUi.OnProgressUpdate) FUi.OnProgressUpdate(State);
    // Asked only while cancelling is possible. Dropping the condition before the callback makes it
    // cancel at most once per view.
    if (FCancelWhen && State.CanCancel && FCancelWhen(State)) {
      FCancelWhen = nullptr;
      ++FUi.ProgressCancels;
      if (FOnCancel) FOnCancel();
    }
  }

 private:
  // A reference, so the TScriptedUi must outlive the views it hands out.
  TScriptedUi& FUi;
  std::function<bool(const TProgressState&)> FCancelWhen;
  std::function<void()> FOnCancel;
};

}  // namespace

std::unique_ptr<TProgressView> TScriptedUi::BeginProgress(const std::string& Caption,
                                                          std::function<void()> OnCancel) {
  ProgressCaptions.push_back(Caption);
  // The exchange hands the condition to this view alone; the next one has none unless it is set
  // again.
  return std::make_unique<TScriptedProgress>(*this, std::exchange(FCancelWhen, nullptr),
                                             std::move(OnCancel));
}

void TScriptedUi::ShowError(const std::string& Message) {
  Errors.push_back(Message);
}
