/*
 * Opens a listed data set by name, ignoring case; an unknown name leaves the current state
 * unchanged.
 */
#include "testsupport/navlib/fakenavlibcore.h"

#include "platform/text/wtext.h"

bool FakeNavLibCore::selectDataSet(const char16_t* name)
{
    if (!name)
        return false;
    for (const std::u16string& entry : dataSetNames) {
        if (_wcsicmp(entry.c_str(), name) == 0) {
            // Takes the listed spelling, since isActiveDataSet compares exactly.
            activeDataSet = entry;
            dataSetOpen = true;
            return true;
        }
    }
    return false;
}
