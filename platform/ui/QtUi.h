// TUi over Qt: QMessageBox, QFileDialog, QDesktopServices, TProgressDialog. Dialogs are modal and
// owned by the parent widget given (the main window), centred on it.
#pragma once

#include "platform/ui/Ui.h"

class QWidget;

class TQtUi : public TUi {
 public:
  explicit TQtUi(QWidget* Parent = nullptr) : FParent(Parent) {}
  void SetParent(QWidget* Parent) { FParent = Parent; }
  QWidget* Parent() const { return FParent; }
  // The title of the application's error box (the program's name, say).
  void SetErrorCaption(const std::string& Caption) { FErrorCaption = Caption; }

  int MessageBox(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                 TMsgButtons Buttons) override;
  bool OpenFileDialog(const TFileDialogRequest& Request, std::vector<std::string>& Files) override;
  bool SaveFileDialog(const TFileDialogRequest& Request, std::string& FileName) override;
  bool InputText(const std::string& Text, const std::string& Caption, std::string& Value) override;
  std::string BrowseForFolder(const std::string& Title, const std::string& StartFolder) override;
  int Choose(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
             const std::vector<std::string>& Buttons) override;
  // RowChoiceDialog.cpp
  bool ChooseRows(const TRowChoiceRequest& Request, std::vector<int>& Chosen) override;
  bool OpenDocument(const std::string& FileName, std::string& Reason) override;
  std::unique_ptr<TProgressView> BeginProgress(const std::string& Caption,
                                               std::function<void()> OnCancel) override;
  void ShowError(const std::string& Message) override;

 private:
  QWidget* FParent;
  std::string FErrorCaption = "Error";
};
