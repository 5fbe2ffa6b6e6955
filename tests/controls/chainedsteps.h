// Scripted steps for a modal popup that tap its controls. The driver runs
// every queued step whenever a loop goes idle, also between a tap's press
// and its release; chaining queues each step only once the one before has
// returned, so a tap finishes before the next step looks.
#pragma once

#include "testsupport/platform/uidriver.h"

#include <functional>
#include <memory>
#include <vector>

namespace controlstest {

using Steps = std::vector<std::function<void()>>;

inline void runChained(testsupport::UiDriver& driver, const std::shared_ptr<Steps>& steps, std::size_t index)
{
    if (index >= steps->size())
        return;
    (*steps)[index]();
    if (index + 1 < steps->size())
        driver.then([&driver, steps, index] { runChained(driver, steps, index + 1); });
}

// The steps as the one step of onModal.
inline std::vector<std::function<void()>> chained(testsupport::UiDriver& driver, Steps steps)
{
    auto shared = std::make_shared<Steps>(std::move(steps));
    return { [&driver, shared] { runChained(driver, shared, 0); } };
}

} // namespace controlstest
