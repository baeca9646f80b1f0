/*
 * Fixed-caption questions and warnings on top of TUi, and the translation of the window's filter
 * text into Qt's form. The translation splits the text at each bar, takes the parts two by two as
 * name and masks, and rebuilds each pair with its masks in parentheses.
 */
#include "platform/ui/Ui.h"

#include <vector>

bool AskQuestion(TUi& Ui, const std::string& Text) {
  return Ui.MessageBox(Text, "Question", miQuestion, mbYesNoCancel) == idYes;
}

void ShowStop(TUi& Ui, const std::string& Text) {
  Ui.MessageBox(Text, "Stop", miWarning, mbOK);
}

namespace {

// Keeps empty parts, so "a||b" gives three and an empty text gives one; the pairing in ToQtFilter
// depends on positions not shifting.
std::vector<std::string> SplitAt(const std::string& S, char C) {
  std::vector<std::string> Parts;
  std::string::size_type Start = 0;
  for (;;) {
    auto P = S.find(C, Start);
    if (P == std::string::npos) {
      Parts.push_back(S.substr(Start));
      return Parts;
    }
    Parts.push_back(S.substr(Start, P - Start));
    Start = P + 1;
  }
}

std::string Trimmed(const std::string& S) {
  auto B = S.find_first_not_of(' ');
  if (B == std::string::npos) return {};
  return S.substr(B, S.find_last_not_of(' ') - B + 1);
}

}  // namespace

std::string ToQtFilter(const std::string& Filter) {
  if (Filter.empty()) return {};
  auto Parts = SplitAt(Filter, '|');
  std::string Result;
  for (size_t i = 0; i < Parts.size(); i += 2) {
    std::string Name = Trimmed(Parts[i]);
    // A last name without masks matches every file: "All" becomes "All (*)".
    std::string Masks = i + 1 < Parts.size() ? Parts[i + 1] : "*";
    std::string QtMasks;
    for (auto& M : SplitAt(Masks, ';')) {
      std::string Mask = Trimmed(M);
      if (Mask.empty()) continue;
      if (Mask == "*.*") Mask = "*";
      if (!QtMasks.empty()) QtMasks += ' ';
      QtMasks += Mask;
    }
    if (QtMasks.empty()) QtMasks = "*";
    // Qt reads the patterns from the last parentheses of the name, so a name that
    // already shows its patterns loses them before the real ones are appended.
    if (!Name.empty() && Name.back() == ')') {
      auto Open = Name.rfind('(');
      if (Open != std::string::npos) Name = Trimmed(Name.substr(0, Open));
    }
    // A name that was nothing but parentheses is empty by now, so its masks stand in for it.
    if (Name.empty()) Name = QtMasks;
    if (!Result.empty()) Result += ";;";
    Result += Name + " (" + QtMasks + ")";
  }
  return Result;
}
