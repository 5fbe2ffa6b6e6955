// 8-bit text of the device's ANSI code page as UTF-16: the one conversion of
// the configuration and message readers. It follows the process's code page
// (platform/text/codepage.h), never the host locale; a byte the code page
// leaves undefined keeps its value as a control character.
#pragma once

#include "platform/text/codepage.h"

#include <string>
#include <string_view>

inline std::u16string WideFromNarrow(std::string_view text) { return platform::toWide(text, CP_ACP); }
