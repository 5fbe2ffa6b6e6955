// Where the tests find the files of the source tree (authored data, shared test data).
#pragma once

#include <string>

namespace testsupport {

// The top folder of the source tree.
std::string sourceDir();

} // namespace testsupport
