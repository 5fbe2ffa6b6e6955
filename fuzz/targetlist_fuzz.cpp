// Target list files: the input is the file. Each line is also read on its
// own as a stored target and its written line read back; then the list is
// loaded, saved and loaded again.
#include "fuzz/fuzzroot.h"

#include "navlib/storedtarget.h"
#include "navlib/targetstorageimpl.h"
#include "platform/text/codepage.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char16_t* kFile = u"\\fuzz\\favorites.txt";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        std::size_t eol = rest.find('\n');
        StoredTarget record(nullptr);
        if (record.parseLine(platform::toWide(rest.substr(0, eol)))) {
            StoredTarget again(nullptr);
            static_cast<void>(again.parseLine(record.formatLine()));
            static_cast<void>(record.isSame(again));
        }
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    }

    fuzz::putDeviceFile(kFile, data, size);
    TargetStorageImpl storage(nullptr, kFile);
    storage.load();
    std::vector<zeb::IntfPtr<IStoredTarget>> entries;
    storage.getEntries(entries);
    if (!entries.empty())
        fuzz::reachedOpen();
    static_cast<void>(storage.save());
    storage.load();
    storage.clear();
    return 0;
}
