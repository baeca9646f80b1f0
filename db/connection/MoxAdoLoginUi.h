// The seam between the connection component and whatever can ask a user for a
// login: the component fills the request, the interface shows it. The component
// itself links no window framework; the Qt login dialog installs itself here
// (InstallMoxAdoDbLogin), and without any interface the component runs headless:
// a login prompt then counts as cancelled and messages go nowhere.
#pragma once

#include <string>

struct TMoxAdoLoginData {
  std::string DatabaseName;  // shown, not editable
  // Initial texts of the edits on the way in, the user's answers on the way out.
  std::string UserName;
  std::string Password;
  std::string DbPassword;
  bool ShowDbPassword = false;  // the database-password row is visible
};

class TMoxAdoLoginUi {
 public:
  virtual ~TMoxAdoLoginUi() = default;
  // Shows the login dialog modally; true when the user confirmed with OK.
  virtual bool Execute(TMoxAdoLoginData& Data) = 0;
  // Tells the user something (a failed login attempt, the cancel warning).
  virtual void ShowMessage(const std::string& Text) = 0;
};

// The process-wide interface used by components that have none of their own;
// nullptr (the default) means headless. Not owned.
void SetDefaultMoxAdoLoginUi(TMoxAdoLoginUi* Ui);
TMoxAdoLoginUi* DefaultMoxAdoLoginUi();
