// The device's file system: device root and paths, file handles, searches,
// memory mapping, wide C runtime files and the program file's path.
#pragma once

#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/files/fileapi.h"
#include "platform/files/find.h"
#include "platform/files/mapping.h"
#include "platform/files/program.h"
#include "platform/files/wstdio.h"
