// The window system of the platform: windows, messages, painting, timers,
// GDI with text and images, and the backend.
#pragma once

#include "platform/ui/backend.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/gditext.h"
#include "platform/ui/region.h"
#include "platform/ui/winuser.h"
