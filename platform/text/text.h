// The platform's text layer: wide string helpers, the wide formatter and code-page conversion.
#pragma once

#include "platform/text/codepage.h"
#include "platform/text/wprintf.h"
#include "platform/text/wtext.h"
