// Ini files, through the profile functions and the preference store. The
// input's first line names a section, its second a key, and the rest is the
// file. Every read path runs on that section and key (and on names the file
// is unlikely to hold), then a write rewrites the file, and a key of plain
// name must read back as written.
#include "fuzz/fuzzroot.h"

#include "foundation/prefstore.h"
#include "foundation/profile.h"
#include "platform/text/text.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr const WCHAR* kFile = u"\\fuzz\\fuzz.ini";

// The next line of the input (without its line end), as code-page text.
std::u16string takeLine(std::string_view& rest)
{
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return platform::toWide(line);
}

// Letters and digits only: names the ini format can hold as they are.
bool plainName(const std::u16string& name)
{
    if (name.empty())
        return false;
    for (char16_t c : name) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

void profileFunctions(const std::u16string& section, const std::u16string& key)
{
    std::u16string value;
    ProfileReadString(value, section.c_str(), key.c_str(), kFile, u"default");
    {
        // A snapshot of the file answers as the profile functions do.
        const ProfileSnapshot snapshot(kFile);
        std::u16string kept;
        snapshot.readString(kept, section.c_str(), key.c_str(), u"default");
        if (kept != value)
            std::abort();
        static_cast<void>(snapshot.readInt(section.c_str(), key.c_str(), 7));
        static_cast<void>(snapshot.readDouble(section.c_str(), key.c_str(), 0.25));
    }
    ProfileReadInt(section.c_str(), key.c_str(), kFile, 7);
    ProfileReadFloat(section.c_str(), key.c_str(), kFile, 0.5f);
    ProfileReadDouble(section.c_str(), key.c_str(), kFile, 0.25);
    ProfileReadString(value, u"Absent", u"Absent", kFile, nullptr);

    const int written = ProfileWriteString(section.c_str(), key.c_str(), u"fuzz value", kFile);
    static_cast<void>(ProfileWriteInt(u"FuzzExtra", u"Number", -12, kFile)); // refused or not, reads go on
    if (written && plainName(section) && plainName(key)) {
        ProfileReadString(value, section.c_str(), key.c_str(), kFile, nullptr);
        if (value != u"fuzz value")
            std::abort(); // the rewrite lost the value just written
    }
}

// True when the store opened the file.
bool prefStore(const std::u16string& section, const std::u16string& key)
{
    PrefStore& store = PrefStore::instance();
    if (!store.open(kFile))
        return false;
    store.readString(kFile, section, key, u"default");
    store.readInt(kFile, section, key, 7);
    store.readDouble(kFile, section, key, 0.25);
    store.readString(kFile, u"Absent", u"Absent", u"");
    store.writeString(kFile, section, key, u"fuzz value");
    store.writeInt(kFile, u"FuzzExtra", u"Number", -12);
    if (plainName(section) && plainName(key) && store.readString(kFile, section, key, u"") != u"fuzz value")
        std::abort(); // a pending edit that reads do not see
    static_cast<void>(store.flushAll()); // a refused flush keeps its edits; closing must cope
    store.close(kFile);
    PrefStore::resetForTests();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::u16string section = takeLine(rest);
    const std::u16string key = takeLine(rest);
    const auto* file = reinterpret_cast<const std::uint8_t*>(rest.data());

    fuzz::putDeviceFile(kFile, file, rest.size());
    profileFunctions(section, key);
    fuzz::putDeviceFile(kFile, file, rest.size());
    if (prefStore(section, key))
        fuzz::reachedOpen();
    return 0;
}
