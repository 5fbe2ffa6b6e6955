// The name comparison is inline in its header: every registry and module
// lookup runs it several times.
#include "platform/registry/namecompare.h"
