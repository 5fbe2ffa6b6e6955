/*
 * Returns the path that TREKKO_SOURCE_DIR held at compile time.
 */
#include "testsupport/platform/sourcedir.h"

namespace testsupport {

std::string sourceDir() { return TREKKO_SOURCE_DIR; }

} // namespace testsupport
