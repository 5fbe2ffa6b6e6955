// The bounded byte reader and writer live in the platform, which reads
// binary files too; this header keeps the older include path working.
#pragma once

#include "platform/files/byteio.h"
