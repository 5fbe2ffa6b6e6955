// Conversions between device text (UTF-16) and host file names (UTF-8), and
// the case folding used to match names the way the device's file system does.
// Internal to platform/files.
#pragma once

#include <string>
#include <string_view>

namespace platform::files_detail {

// False on a lone surrogate.
bool utf16ToUtf8(std::u16string_view in, std::string& out);

// False when the bytes are not UTF-8 that converts back to the same bytes.
bool utf8ToUtf16(std::string_view in, std::u16string& out);

// Folds one UTF-16 unit to its upper-case form, in which the device's file
// system compares names ("ς" and "σ" are both "Σ").
char16_t foldCase(char16_t c);

// Compares two names without regard to case: 0 when their upper-case forms
// are equal; otherwise <0 or >0 in an order where "_" sorts before letters.
int compareNoCase(std::u16string_view a, std::u16string_view b);

// True when the host path, with every symbolic link resolved, lies inside
// the device root.
bool insideRoot(const std::string& hostPath);

} // namespace platform::files_detail
