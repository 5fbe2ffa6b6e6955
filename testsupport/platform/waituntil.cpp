#include "testsupport/platform/waituntil.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace testsupport {

bool otherThreadsWait()
{
    const std::string self = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (task.path().filename() == self)
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "tid (name) state ...": the name may hold anything, the last ")" ends it.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size())
            continue; // the thread has just ended
        const char state = line[close + 2];
        if (state == 'R' || state == 'D')
            return false;
    }
    return true;
}

} // namespace testsupport
