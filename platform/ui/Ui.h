// The one door through which the program talks to the user outside its own
// window: message boxes, file dialogs, the folder browser and opening a file with
// the desktop's associated application. The window only ever calls TUi, so tests
// answer every question with TScriptedUi while the program uses TQtUi.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TMsgIcon { miNone, miInformation, miQuestion, miWarning, miError };
enum TMsgButtons { mbOK, mbOKCancel, mbYesNo, mbYesNoCancel };

// Answers of a message box, numbered as the classic dialog results.
constexpr int idOk = 1;
constexpr int idCancel = 2;
constexpr int idYes = 6;
constexpr int idNo = 7;

// Options of a file dialog.
enum TOpenOption : unsigned {
  ofAllowMultiSelect = 1u << 0,
  ofPathMustExist = 1u << 1,
  ofFileMustExist = 1u << 2,
  ofOverwritePrompt = 1u << 3,
};

struct TFileDialogRequest {
  std::string Title;
  // "Name|*.ext;*.ext2|Name2|*.*" as the window declares it; see ToQtFilter.
  std::string Filter;
  std::string DefaultExt;  // without the dot
  std::string InitialDir;
  std::string FileName;  // the proposed name
  unsigned Options = 0;
};

// What long work shows while it runs: the step, the item it is on, how far it got
// (Total 0 when not known) and whether Cancel can still stop it.
struct TProgressState {
  std::string Action;
  std::string Item;
  int64_t Done = 0;
  int64_t Total = 0;
  bool CanCancel = true;
};

// A list to choose rows from: each row has one text per column.
struct TRowChoiceRequest {
  std::string Title;
  std::string Text;  // what the rows are and what choosing does
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
  std::string Confirm;  // the caption of the button that confirms the choice
};

// The window that shows one piece of long work; it closes when destroyed.
class TProgressView {
 public:
  virtual ~TProgressView() = default;
  // Called on the user-interface thread while the work runs.
  virtual void Update(const TProgressState& State) = 0;
};

class TUi {
 public:
  virtual ~TUi() = default;

  // Shows a modal message box; the result is one of the id values above (idCancel
  // when the box is closed without a choice).
  virtual int MessageBox(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                         TMsgButtons Buttons) = 0;
  // True with the chosen files (at least one) when the user confirmed.
  virtual bool OpenFileDialog(const TFileDialogRequest& Request,
                              std::vector<std::string>& Files) = 0;
  virtual bool SaveFileDialog(const TFileDialogRequest& Request, std::string& FileName) = 0;
  // Asks with buttons of the given captions; the index of the chosen one, -1 when
  // the box is closed without a choice.
  virtual int Choose(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                     const std::vector<std::string>& Buttons) = 0;
  // Asks for one line of text (a new name), starting from Value; true with the
  // text in Value when the user confirmed.
  virtual bool InputText(const std::string& Text, const std::string& Caption,
                         std::string& Value) = 0;
  // Shows the rows in a modal list in which several may be chosen; true with the
  // indexes of the chosen rows (at least one, ascending) when the user confirmed.
  virtual bool ChooseRows(const TRowChoiceRequest& Request, std::vector<int>& Chosen) {
    (void)Request;
    Chosen.clear();
    return false;
  }
  // The chosen folder, or empty text when the user cancelled.
  virtual std::string BrowseForFolder(const std::string& Title, const std::string& StartFolder) = 0;
  // Asks the desktop to open the file with its associated application; false when
  // it could not be started, with the reason in Reason.
  virtual bool OpenDocument(const std::string& FileName, std::string& Reason) = 0;
  // Shows long work (after a short delay, so that quick work shows nothing) with a
  // Cancel button that calls OnCancel; Escape and closing the window cancel too.
  virtual std::unique_ptr<TProgressView> BeginProgress(const std::string& Caption,
                                                       std::function<void()> OnCancel) = 0;
  // The application's error box for an error that ended an event handler.
  virtual void ShowError(const std::string& Message) = 0;
};

// "Question" with a question icon and Yes, No, Cancel: true only for Yes.
bool AskQuestion(TUi& Ui, const std::string& Text);
// "Stop" with a warning icon and OK.
void ShowStop(TUi& Ui, const std::string& Text);

// The Qt form of a filter: "Zip Files (*.zip)|*.zip|All Files (*.*)|*.*" becomes
// "Zip Files (*.zip);;All Files (*)". "*.*" means every file, also those without a
// dot, so it turns into "*".
std::string ToQtFilter(const std::string& Filter);
