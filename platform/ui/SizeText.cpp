/*
 * Turns byte counts into text, either rounded in units of 1,024 or exact with grouped digits.
 */
#include "platform/ui/SizeText.h"

#include "platform/rtl/SysUtils.h"

std::string SizeText(uint64_t Bytes) {
  if (Bytes < 1024) return std::to_string(Bytes) + (Bytes == 1 ? " byte" : " bytes");
  static const char* const Units[] = {"KB", "MB", "GB", "TB"};
  double Value = static_cast<double>(Bytes) / 1024;
  size_t Unit = 0;
  while (Value >= 1024 && Unit + 1 < std::size(Units)) {
    Value /= 1024;
    ++Unit;
  }
  // One decimal while it says something: "1.2 KB", but "120 KB".
  std::string Number = FloatToStrFixed(Value, Value < 99.95 ? 1 : 0);
  return Number + " " + Units[Unit];
}

std::string ExactSizeText(uint64_t Bytes) {
  std::string Digits = std::to_string(Bytes), Text;
  const char Separator = FormatSettings().ThousandSeparator;
  for (size_t i = 0; i < Digits.size(); ++i) {
    // A separator goes before a digit when it and those after it number a multiple of three:
    // 1234567 gets one at i = 1 and i = 4. A zero separator turns grouping off.
    if (i > 0 && (Digits.size() - i) % 3 == 0 && Separator) Text += Separator;
    Text += Digits[i];
  }
  return Text + (Bytes == 1 ? " byte" : " bytes");
}
