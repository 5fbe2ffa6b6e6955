// The last step of finding a text face when the DejaVu faces are missing
// (see setFontFolder in gditext.h): after the fixed list of common font
// files, the font matcher names the files that best stand in for the
// family, and the first of them that opens is drawn with. The one stderr
// line then names that file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// The font files that best stand in for a family, best first. By default
// systemFontMatches; a test may set an empty function (with an empty fixed
// list, a missing face then cannot be made) or one of its own.
using FontMatcher = std::function<std::vector<std::string>(const std::string& family)>;
FontMatcher fontMatcher();
void setFontMatcher(FontMatcher matcher);

// fontconfig's scalable faces for `family` in its order of preference (its
// own substitutions applied, so a missing family gives the nearest of its
// kind); only the first face of a file. Empty when fontconfig has no
// configuration or no font.
std::vector<std::string> systemFontMatches(const std::string& family);

} // namespace platform::ui
