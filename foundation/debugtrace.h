// The one printf-style path of every diagnostic line to the debug output.
#pragma once

#include "platform/wintypes.h"

// Formats into a buffer of 1024 characters on the caller's stack and hands the
// text to OutputDebugStringW. A text that does not fit with its terminator (or
// that fails to format) is dropped whole, never cut. Adds no line break,
// allocates nothing and takes no lock, so it may be called from any thread and
// while the caller holds locks. The format is always a program literal; outside
// text goes in through "%s".
void DebugTrace(const WCHAR* format, ...);
