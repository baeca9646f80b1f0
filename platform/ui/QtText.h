// Conversions between the components' 8-bit strings (UTF-8 bytes on this platform)
// and Qt's text type.
#pragma once

#include <QString>
#include <string>
#include <string_view>

inline QString ToQString(std::string_view S) {
  return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}
inline std::string FromQString(const QString& S) {
  return S.toUtf8().toStdString();
}
