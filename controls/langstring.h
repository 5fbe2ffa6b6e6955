// Texts of the language library the controls host hands out: the popups'
// captions, titles and list entries, each by its string number.
#pragma once

#include "platform/wintypes.h"

#include <string>

// String `id` of the host's language library, at most `capacity` - 1
// characters; empty without a host, a library or that string.
std::u16string loadLanguageString(UINT id, int capacity = 256);
