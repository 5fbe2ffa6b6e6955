// Keeps the text platform's font settings as they stand (the folder of faces,
// the stand-in files and the system's font matcher) and puts them back when it
// goes, so that a test can take faces away without leaving that to the tests
// after it.
#pragma once

#include "platform/ui/fontmatch.h"
#include "platform/ui/gditext.h"

#include <string>
#include <vector>

namespace testsupport {

class FontSettingsKeeper {
public:
    FontSettingsKeeper()
        : m_folder(platform::ui::fontFolder())
        , m_standIns(platform::ui::fallbackFontFiles())
        , m_matcher(platform::ui::fontMatcher())
    {
    }
    ~FontSettingsKeeper()
    {
        platform::ui::setFontFolder(m_folder);
        platform::ui::setFallbackFontFiles(m_standIns);
        platform::ui::setFontMatcher(m_matcher);
    }
    FontSettingsKeeper(const FontSettingsKeeper&) = delete;
    FontSettingsKeeper& operator=(const FontSettingsKeeper&) = delete;

    // The folder of faces as it stood.
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
    std::vector<std::string> m_standIns;
    platform::ui::FontMatcher m_matcher;
};

} // namespace testsupport
