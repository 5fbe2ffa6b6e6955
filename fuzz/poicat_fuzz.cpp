// Point-of-interest category files: the input is the file, read as the
// program folder's default category file of a fresh search object, and
// read again by name (a second read of one file adds nothing). Each line is
// also parsed on its own.
#include "fuzz/fuzzroot.h"

#include "navlib/adresssearchimpl.h"
#include "platform/text/codepage.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char16_t* kFolder = u"\\fuzzcat\\";
constexpr const char16_t* kFile = u"\\fuzzcat\\poi.cat";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        PoiCategory category;
        static_cast<void>(
            AdressSearchImpl::parseCategoryLine(platform::toWide(rest.substr(0, eol)), category));
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    }

    fuzz::putDeviceFile(kFile, data, size);
    AdressSearchImpl search(kFolder);
    std::vector<PoiCategory> all;
    static_cast<void>(search.getPoiCategoriesInCity(all, 0xFFFFFFFFu));
    const std::size_t read = search.categories().size();
    static_cast<void>(search.loadCategoryFile(kFile));
    if (search.categories().size() != read)
        __builtin_trap();
    if (read > 0)
        fuzz::reachedOpen();
    return 0;
}
