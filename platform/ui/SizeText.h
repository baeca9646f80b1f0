// Byte counts as people read them: "532 bytes", "1.2 KB", "15 MB" (units of 1,024),
// and the exact count with thousands separators for a tooltip.
#pragma once

#include <cstdint>
#include <string>

std::string SizeText(uint64_t Bytes);
// "1,234,567 bytes".
std::string ExactSizeText(uint64_t Bytes);
