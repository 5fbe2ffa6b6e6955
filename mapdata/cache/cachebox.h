// The message boxes of the cache library. Each shows at once and the program
// carries on.
#pragma once

#include "platform/wintypes.h"

// An internal failure: the text is the source file's path in the source tree,
// the caption the line number.
void showSourceLineBox(const char* sourceFile, int line);
#define CACHE_SOURCE_LINE_BOX() showSourceLineBox(__FILE__, __LINE__)

// The system's message for an error code (at most 512 characters), without a
// caption.
void showSystemErrorBox(DWORD errorCode);
