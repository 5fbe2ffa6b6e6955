// The fixtures that prefstore_test.cpp and prefstore_threads_test.cpp share.
#pragma once

#include "foundation/prefstore.h"

#include "foundation/profile.h"
#include "platform/files/files.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The names in a host folder, dot files included.
std::vector<std::string> names(const std::string& folder)
{
    std::vector<std::string> list;
    DIR* dir = opendir(folder.c_str());
    while (dirent* e = dir ? readdir(dir) : nullptr) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            list.push_back(name);
    }
    if (dir)
        closedir(dir);
    return list;
}

} // namespace
