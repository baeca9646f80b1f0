// What a key press means to a key-press handler, which sees characters: 13 for
// Enter (either key), the ASCII character typed, and 0 for every other key (the
// handler is not called for those).
#pragma once

#include <QKeyEvent>

inline char KeyPressChar(const QKeyEvent& Event) {
  if (Event.key() == Qt::Key_Return || Event.key() == Qt::Key_Enter) return 13;
  const QString Text = Event.text();
  if (Text.size() == 1 && Text[0].unicode() < 128) return static_cast<char>(Text[0].unicode());
  return 0;
}
