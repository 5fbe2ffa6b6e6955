#include "foundation/debugtrace.h"

#include "platform/kernel/diagnostics.h"
#include "platform/text/wprintf.h"

#include <cstdarg>

void DebugTrace(const WCHAR* format, ...)
{
    WCHAR buffer[1024];
    va_list args;
    va_start(args, format);
    int length = _vsnwprintf(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
    // A text that does not fit with its terminator is dropped, not cut.
    if (length < 0 || length >= static_cast<int>(sizeof buffer / sizeof buffer[0])) {
        return;
    }
    buffer[length] = 0;
    OutputDebugStringW(buffer);
}
