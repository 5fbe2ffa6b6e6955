// Waits in real time for another thread to get somewhere.
#pragma once

#include <chrono>
#include <thread>

namespace tmctest {

// Until `done` holds, up to 10 s; false when it never does.
template <class Pred> bool eventually(Pred done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tmctest
