/*
 * Provides the Win32 calls for modules, strings and resources. LoadLibraryW finds a module in a
 * registered table of entry points, a ".lng" text file or one shared library, and enters it in the
 * handle table; a repeated load finds it by its key and raises its count, which FreeLibrary
 * lowers. The program is a Module of its own with a fixed id, filled through the register
 * functions. String resources are built from the string table when first asked for. The table lock
 * guards loading and strings, a lock in each Module its resources; where both are needed, the
 * resource lock comes first.
 */
#include "platform/modules/modules.h"

#include "platform/files/devicepath.h"
#include "platform/files/hostfile.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/registry/namecompare.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using platform::names::compareNoCase;
using platform::names::equalNoCase;

// Answered by resolve() and FreeLibrary before the handle table is asked, as the program's Module
// is not entered there.
constexpr std::uint32_t kProgramModuleId = 0x80010000u;

// A resource type or name: a number, or a text compared without case.
struct ResName {
    WORD id = 0;
    std::u16string text;

    // A pointer value that fits in 16 bits is itself the number; otherwise the text is copied, so
    // the key does not depend on the caller's memory. Callers reject null first.
    static ResName of(LPCWSTR p)
    {
        ResName r;
        if (IS_INTRESOURCE(p))
            r.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p));
        else
            r.text = platform::textView(p);
        return r;
    }
    bool operator<(const ResName& o) const
    {
        // Numbers sort before texts. Without this rule a number and a text would have no defined
        // order, and the map needs one. Texts that differ in case alone are the same key.
        if ((id != 0) != (o.id != 0))
            return id != 0;
        return id != 0 ? id < o.id : compareNoCase(text, o.text) < 0;
    }
};

struct Resource {
    std::vector<BYTE> bytes;
};

// Strings by number, sorted.
using StringTable = std::vector<std::pair<UINT, std::u16string>>;

// Binary search, so the table must stay sorted by number. The pointer is good until the table
// changes; for the program's table that means holding the table lock while using it.
const std::u16string* findString(const StringTable& table, UINT id)
{
    auto it = std::lower_bound(
        table.begin(), table.end(), id, [](const auto& entry, UINT wanted) { return entry.first < wanted; });
    return (it != table.end() && it->first == id) ? &it->second : nullptr;
}

// Replaces the text of a known number or inserts at the sorted place, which keeps findString
// working.
void putString(StringTable& table, UINT id, std::u16string text)
{
    auto it = std::lower_bound(
        table.begin(), table.end(), id, [](const auto& entry, UINT wanted) { return entry.first < wanted; });
    if (it != table.end() && it->first == id)
        it->second = std::move(text);
    else
        table.emplace(it, id, std::move(text));
}

using EntryTable = std::vector<std::pair<std::u16string, FARPROC>>;

// One loaded module or the program. At most one of `entries` and `library` is set; a language
// table has neither, so a search for a procedure in it fails.
class Module final : public platform::KernelObject {
public:
    Module()
        : KernelObject(platform::HandleKind::Module)
    {
    }
    ~Module() override
    {
        // Runs when the last shared reference goes, so a lookup in progress on another thread
        // keeps the library open.
        if (library)
            ::dlclose(library);
    }

    // Begins with the kind, "builtin:", "lang:" or "shared:", so modules from different sources
    // cannot collide in the table of loaded ones.
    std::u16string key;
    // Starts at 1 for the load that creates the module; changed under the table lock.
    int loads = 1;
    std::shared_ptr<const EntryTable> entries; // built-in
    void* library = nullptr; // outside module
    StringTable strings; // language table, program

    // Resources, including the RT_STRING blocks made on first use.
    // Replaced resources are kept, as callers may still hold them.
    std::mutex resourceLock;
    // The Resource objects are held by pointer because an HRSRC is the address of one: it must not
    // move when the map changes.
    std::map<std::pair<ResName, ResName>, std::unique_ptr<Resource>> resources;
    std::vector<std::unique_ptr<Resource>> retired;
};

// The lock guards the lists and the load counts. The `program` pointer is set once at construction
// and not replaced, so it is read without the lock.
struct ModuleTable {
    std::mutex lock;
    std::vector<std::pair<std::u16string, std::shared_ptr<const EntryTable>>> builtins;
    std::vector<std::u16string> missing;
    std::map<std::u16string, std::uint32_t> loaded; // module key -> handle id
    std::shared_ptr<Module> program = std::make_shared<Module>();
};

ModuleTable& moduleTable()
{
    static platform::NeverDestroyed<ModuleTable> s;
    return *s;
}

// Null stands for the program here, as in the Win32 resource calls. An unknown handle gives a null
// pointer.
std::shared_ptr<Module> resolve(HMODULE h)
{
    if (!h || h.id() == kProgramModuleId)
        return moduleTable().program;
    return platform::handles::lookupAs<Module>(h.id(), platform::HandleKind::Module);
}

std::u16string_view fileNameOf(std::u16string_view path)
{
    std::size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

std::u16string upper(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = towupper(c);
    return out;
}

bool isRegularFile(const std::string& hostPath)
{
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool endsWithNoCase(std::u16string_view text, std::u16string_view tail)
{
    return text.size() >= tail.size() && equalNoCase(text.substr(text.size() - tail.size()), tail);
}

// ---- language tables ----

// Reads "number<TAB>text" lines; lines that do not have that form are skipped,
// and a number given twice keeps its last text.
void parseLanguageTable(std::string_view bytes, StringTable& table)
{
    // Skips a UTF-8 byte order mark, which would otherwise spoil the number of the first line.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    while (!bytes.empty()) {
        std::size_t eol = bytes.find('\n');
        std::string_view line = bytes.substr(0, eol);
        bytes.remove_prefix(eol == std::string_view::npos ? bytes.size() : eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t tab = line.find('\t');
        // At most five digits before the tab, so the number reaches at most 99999 and cannot
        // overflow before the range test.
        if (tab == 0 || tab == std::string_view::npos || tab > 5)
            continue;
        UINT id = 0;
        bool digits = true;
        for (char c : line.substr(0, tab)) {
            digits = digits && c >= '0' && c <= '9';
            // A character that is no digit makes this value meaningless, but unsigned arithmetic
            // just wraps and the line is dropped below.
            id = id * 10 + static_cast<UINT>(c - '0');
        }
        if (!digits || id > 0xFFFF)
            continue;
        std::u16string raw = platform::fromUtf8(line.substr(tab + 1));
        std::u16string text;
        text.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char16_t c = raw[i];
            if (c == u'\\' && i + 1 < raw.size()) {
                char16_t e = raw[i + 1];
                // Known escapes become one character, others stay as written: "\n" turns into a
                // line feed, "\x" stays two characters, and "\\n" gives a backslash followed by n,
                // as both backslashes are consumed together.
                char16_t out = e == u'n' ? u'\n'
                    : e == u'r'          ? u'\r'
                    : e == u't'          ? u'\t'
                    : e == u'\\'         ? u'\\'
                                         : 0;
                if (out) {
                    text.push_back(out);
                    ++i;
                    continue;
                }
            }
            text.push_back(c);
        }
        putString(table, id, std::move(text));
    }
}

// ---- loading ----

HMODULE enter(ModuleTable& s, std::shared_ptr<Module> module)
{
    std::uint32_t id = platform::handles::insert(module);
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    s.loaded.emplace(module->key, id);
    return HMODULE::fromId(id);
}

// The device path with "/" made "\", for comparing paths.
std::u16string backslashed(std::u16string_view path)
{
    std::u16string out(path);
    std::replace(out.begin(), out.end(), u'/', u'\\');
    return out;
}

bool isMissing(const ModuleTable& s, std::u16string_view name)
{
    for (const std::u16string& m : s.missing) {
        bool path = m.find_first_of(u"\\/") != std::u16string::npos;
        // An entry with a slash hides that one path; a bare file name hides the file in whatever
        // folder it is asked for.
        if (path ? equalNoCase(backslashed(m), backslashed(name)) : equalNoCase(m, fileNameOf(name)))
            return true;
    }
    return false;
}

} // namespace

// Tries the sources in a fixed order: names set as missing, built-in modules, language table,
// outside module. The table lock is held to the end, through file reading and dlopen too, so two
// threads loading the same module cannot both create it.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName)
{
    std::u16string_view name = platform::textView(lpLibFileName);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ModuleTable& s = moduleTable();
    std::lock_guard guard(s.lock);
    if (isMissing(s, name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    // Finds a module that is already loaded and counts one more load, which needs its own
    // FreeLibrary.
    auto loadedAs = [&](const std::u16string& key) -> HMODULE {
        auto it = s.loaded.find(key);
        if (it == s.loaded.end())
            return nullptr;
        auto module = platform::handles::lookupAs<Module>(it->second, platform::HandleKind::Module);
        if (!module)
            return nullptr;
        ++module->loads;
        return HMODULE::fromId(it->second);
    };

    // Built-in modules by file name.
    std::u16string_view file = fileNameOf(name);
    for (const auto& [builtinName, entries] : s.builtins) {
        // The folder does not matter here: "gpstmc.dll" and "\Some Folder\GPSTMC.DLL" lead to the
        // same key and the same handle.
        if (!equalNoCase(builtinName, file))
            continue;
        std::u16string key = u"builtin:" + upper(file);
        if (HMODULE h = loadedAs(key))
            return h;
        auto module = std::make_shared<Module>();
        module->key = std::move(key);
        // Shares the table as it is now. Registering the name again later does not change this
        // module, and loads go on returning it until it has been freed completely.
        module->entries = entries;
        return enter(s, std::move(module));
    }

    // A language table next to where the library would be.
    if (endsWithNoCase(name, u".dll")) {
        // The last four characters are the ".dll" just tested, so "\a\b.dll" looks for "\a\b.lng".
        std::u16string tablePath(name.substr(0, name.size() - 4));
        tablePath += u".lng";
        std::string host;
        if (platform::mapDevicePath(tablePath, host) == platform::PathStatus::Ok) {
            // Keyed by host path, so different spellings of a device path that map to the same
            // file share one module.
            std::u16string key = u"lang:" + platform::fromUtf8(host);
            if (HMODULE h = loadedAs(key))
                return h;
            // Read whole, or not at all (no regular file, too large: a line
            // names it).
            std::string bytes;
            // Once the table's path maps, a failed read ends the search; the outside module is not
            // tried for this name.
            if (platform::readHostFile(host, platform::modules::kMaxLanguageTableBytes, bytes)
                != platform::HostRead::Ok) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return nullptr;
            }
            auto module = std::make_shared<Module>();
            module->key = std::move(key);
            parseLanguageTable(bytes, module->strings);
            return enter(s, std::move(module));
        }
    }

    // The outside module, from its own device path only.
    if (equalNoCase(backslashed(name), platform::modules::kOutsideModulePath)) {
        std::string host;
        if (platform::mapDevicePath(name, host) == platform::PathStatus::Ok && isRegularFile(host)) {
            std::u16string key = u"shared:" + platform::fromUtf8(host);
            if (HMODULE h = loadedAs(key))
                return h;
            // The mapped path always holds a "/", so dlopen never searches.
            void* library = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library) {
                auto module = std::make_shared<Module>();
                module->key = std::move(key);
                module->library = library;
                return enter(s, std::move(module));
            }
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

namespace {

// Unlike resolve(), a null handle is an error here and does not mean the program. Names must match
// exactly, including case. No table lock is needed: entries and library do not change after
// loading, and the shared pointer keeps the module alive during the search.
FARPROC procAddress(HMODULE hModule, std::u16string_view name)
{
    auto module
        = hModule ? platform::handles::lookupAs<Module>(hModule.id(), platform::HandleKind::Module) : nullptr;
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (module->entries) {
        for (const auto& [entryName, address] : *module->entries)
            if (entryName == name)
                return address;
    } else if (module->library) {
        std::string narrow;
        bool ascii = true;
        for (char16_t c : name) {
            // Narrowing keeps just the low byte, so U+0141 would become "A" and could find the
            // wrong symbol; such names are refused, as is an embedded zero.
            ascii = ascii && c > 0 && c < 0x80;
            narrow.push_back(static_cast<char>(c));
        }
        if (ascii)
            if (void* symbol = ::dlsym(module->library, narrow.c_str()))
                return reinterpret_cast<FARPROC>(symbol);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

} // namespace

FARPROC GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName)
{
    if (!lpProcName || IS_INTRESOURCE(lpProcName)) { // ordinals are not supported
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return procAddress(hModule, platform::textView(lpProcName));
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    // A value below 0x10000 is an ordinal, not an address, and must not be read as text.
    if (!lpProcName || (reinterpret_cast<ULONG_PTR>(lpProcName) >> 16) == 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::u16string wide;
    // Widened through unsigned char, so a byte of 0x80 or more becomes U+0080 to U+00FF and not a
    // sign-extended value.
    for (const char* p = lpProcName; *p; ++p)
        wide.push_back(static_cast<unsigned char>(*p));
    return procAddress(hModule, wide);
}

// Undoes one load: after two loads the first call just lowers the count and the second removes the
// module. Handles of the program succeed without effect.
BOOL FreeLibrary(HMODULE hLibModule)
{
    if (hLibModule.id() == kProgramModuleId)
        return TRUE;
    ModuleTable& s = moduleTable();
    std::lock_guard guard(s.lock);
    auto module = hLibModule
        ? platform::handles::lookupAs<Module>(hLibModule.id(), platform::HandleKind::Module)
        : nullptr;
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--module->loads == 0) {
        // The key is read from the module itself, which the local shared pointer keeps alive until
        // the function returns.
        s.loaded.erase(module->key);
        // Under the module lock: nothing else enters or removes module ids.
        static_cast<void>(platform::handles::remove(hLibModule.id()));
    }
    return TRUE;
}

// Gives the program's handle for null; a name fails, even that of a loaded module.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName)
{
    if (!lpModuleName)
        return HMODULE::fromId(kProgramModuleId);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Returns the characters copied, without the terminator. A longer text is cut: "Hello" with room
// for 4 gives "Hel" and 3. An empty text counts as not found.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax)
{
    if (!lpBuffer || cchBufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Ends the buffer before the lookups, so the caller finds an empty text there when one of them
    // fails.
    lpBuffer[0] = 0;
    auto module = resolve(hInstance);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    ModuleTable& s = moduleTable();
    std::lock_guard guard(s.lock); // the program's table may be registered meanwhile
    const std::u16string* text = findString(module->strings, uID);
    if (!text || text->empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::size_t n = std::min(text->size(), static_cast<std::size_t>(cchBufferMax - 1));
    std::copy_n(text->data(), n, lpBuffer);
    lpBuffer[n] = 0;
    return static_cast<int>(n);
}

// The handle returned is the address of the Resource. The module keeps it after a replacement as
// well, so it stays usable as long as the module exists.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType)
{
    auto module = resolve(hModule);
    if (!module || !lpName || !lpType) {
        SetLastError(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto key = std::make_pair(ResName::of(lpType), ResName::of(lpName));
    std::lock_guard guard(module->resourceLock);
    auto it = module->resources.find(key);
    if (it != module->resources.end())
        return reinterpret_cast<HRSRC>(it->second.get());
    if (key.first.id == 6 && key.second.id != 0) {
        // A string block, made from the string table on first use.
        auto resource = std::make_unique<Resource>();
        bool any = false;
        {
            ModuleTable& s = moduleTable();
            // Taken while the resource lock is held. Code that needs both must keep this order, or
            // two threads can block each other.
            std::lock_guard tableGuard(s.lock);
            // Block n holds the 16 numbers from (n - 1) * 16 on: block 5 holds 64 to 79, so string
            // 70 is its seventh entry.
            UINT first = (UINT(key.second.id) - 1) * 16;
            for (UINT id = first; id < first + 16; ++id) {
                const std::u16string* text = findString(module->strings, id);
                std::size_t len = text ? std::min<std::size_t>(text->size(), 0xFFFF) : 0;
                any = any || len != 0;
                // An entry is its length in characters, then the UTF-16 text, both low byte first:
                // "Hi" gives 02 00 48 00 69 00. A missing string gives 00 00, which keeps the
                // later entries at their places.
                resource->bytes.push_back(static_cast<BYTE>(len));
                resource->bytes.push_back(static_cast<BYTE>(len >> 8));
                for (std::size_t i = 0; i < len; ++i) {
                    resource->bytes.push_back(static_cast<BYTE>((*text)[i]));
                    resource->bytes.push_back(static_cast<BYTE>((*text)[i] >> 8));
                }
            }
        }
        // A block without text is not stored, so strings registered later can still make it
        // appear.
        if (any) {
            Resource* raw = resource.get();
            module->resources.emplace(key, std::move(resource));
            return reinterpret_cast<HRSRC>(raw);
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo)
{
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Gives an empty resource a non-null address, so callers can tell it from a failure;
    // SizeofResource reports 0 for it.
    static BYTE empty = 0;
    auto* resource = reinterpret_cast<Resource*>(hResInfo);
    return resource->bytes.empty() ? &empty : resource->bytes.data();
}

// LoadResource already gives the address of the bytes, so there is nothing to lock or unlock.
LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE, HRSRC hResInfo)
{
    return hResInfo ? static_cast<DWORD>(reinterpret_cast<Resource*>(hResInfo)->bytes.size()) : 0;
}

namespace platform::modules {

// Copies the names, so the caller's entries may go afterwards. A known name gets a new table;
// modules loaded earlier hold on to the old one.
void registerBuiltin(std::u16string_view name, std::span<const EntryPoint> entries)
{
    auto table = std::make_shared<EntryTable>();
    for (const EntryPoint& e : entries)
        table->emplace_back(std::u16string(e.name), e.address);
    ModuleTable& s = moduleTable();
    std::lock_guard guard(s.lock);
    for (auto& [existing, old] : s.builtins) {
        if (equalNoCase(existing, name)) {
            old = std::move(table);
            return;
        }
    }
    s.builtins.emplace_back(std::u16string(name), std::move(table));
}

// Affects later loads by way of the list; a module that is already loaded keeps its table.
void unregisterBuiltin(std::u16string_view name)
{
    ModuleTable& s = moduleTable();
    std::lock_guard guard(s.lock);
    std::erase_if(s.builtins, [&](const auto& b) { return equalNoCase(b.first, name); });
}

void setMissing(std::u16string_view name, bool missing)
{
    ModuleTable& s = moduleTable();
    std::lock_guard guard(s.lock);
    // Removed first in both cases, so a name is listed at most once however often it is set.
    // Modules already loaded stay loaded, but loading them again fails while the name is listed.
    std::erase_if(s.missing, [&](const std::u16string& m) { return equalNoCase(m, name); });
    if (missing)
        s.missing.emplace_back(name);
}

void registerProgramStrings(std::span<const StringResource> strings)
{
    ModuleTable& s = moduleTable();
    {
        // This lock is released before the resource lock is taken. Holding both here would reverse
        // the order of FindResourceW and could deadlock. A block made between the two steps
        // already has the new strings and is simply made once more.
        std::lock_guard guard(s.lock);
        for (const StringResource& r : strings)
            putString(s.program->strings, r.id, std::u16string(r.text));
    }
    // String blocks made before are made again on the next FindResourceW.
    Module& program = *s.program;
    std::lock_guard guard(program.resourceLock);
    for (auto it = program.resources.begin(); it != program.resources.end();) {
        if (it->first.first.id == 6) {
            // Moved, not deleted: the Resource keeps its address, so an HRSRC or byte pointer
            // handed out earlier stays valid.
            program.retired.push_back(std::move(it->second));
            it = program.resources.erase(it);
        } else {
            ++it;
        }
    }
}

// Copies the bytes. An earlier resource with the same type and name is retired, so handles to it
// keep showing the old bytes while new searches find the new ones.
void registerProgramResource(LPCWSTR type, LPCWSTR name, std::span<const BYTE> bytes)
{
    if (!type || !name)
        return;
    auto resource = std::make_unique<Resource>();
    resource->bytes.assign(bytes.begin(), bytes.end());
    Module& program = *moduleTable().program;
    std::lock_guard guard(program.resourceLock);
    auto& slot = program.resources[std::make_pair(ResName::of(type), ResName::of(name))];
    if (slot)
        program.retired.push_back(std::move(slot));
    slot = std::move(resource);
}

HMODULE programModule() { return HMODULE::fromId(kProgramModuleId); }

} // namespace platform::modules
