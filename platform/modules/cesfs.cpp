// The container module over libzip.
//
// libzip is opened with dlopen when the first container is mounted, not
// linked: a program that never mounts one (the route tool on a plain map
// folder) then starts without loading libzip and the libraries it pulls in.
//
// Locks: `CeSfsModule::lock` guards the list of mounts; each archive's own lock
// surrounds every libzip call on it and the read state of its open entries.
// The two are never held together, so there is no lock order to keep.
#include "platform/modules/cesfs.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files/devicepath.h"
#include "platform/files/hostfile.h"
#include "platform/files/pathtext.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/modules/modules.h"

namespace {

thread_local DWORD t_sfsLastError = ERROR_SUCCESS;

// The libzip functions the module calls, bound once by dlopen; the headers
// give their types only, so nothing of libzip is linked.
struct LibZip {
    bool loaded = false;
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_get_num_entries) getNumEntries = nullptr;
    decltype(&::zip_get_name) getName = nullptr;
    decltype(&::zip_stat_init) statInit = nullptr;
    decltype(&::zip_stat_index) statIndex = nullptr;
    decltype(&::zip_fopen_index) fopenIndex = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_fseek) fseek = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
};

template <typename F> bool bindSymbol(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

// The bound functions; `loaded` is false when the library or one of its
// functions is missing. Loaded once, never unloaded.
const LibZip& libZip()
{
    static const LibZip bound = [] {
        LibZip z;
        void* library = ::dlopen(TREKKO_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return z;
        z.loaded = bindSymbol(library, "zip_open", z.open) && bindSymbol(library, "zip_discard", z.discard)
            && bindSymbol(library, "zip_get_num_entries", z.getNumEntries)
            && bindSymbol(library, "zip_get_name", z.getName)
            && bindSymbol(library, "zip_stat_init", z.statInit)
            && bindSymbol(library, "zip_stat_index", z.statIndex)
            && bindSymbol(library, "zip_fopen_index", z.fopenIndex)
            && bindSymbol(library, "zip_fread", z.fread) && bindSymbol(library, "zip_fseek", z.fseek)
            && bindSymbol(library, "zip_fclose", z.fclose);
        return z;
    }();
    return bound;
}

void fail(DWORD code)
{
    t_sfsLastError = code;
    SetLastError(code);
}

// Device-path form for comparisons: "\a\b" with every component folded to
// lower case, "/" read as "\", empty and "." components dropped, ".." taking
// one component back (never above the top). The top folder itself is "".
std::u16string normalise(std::u16string_view path)
{
    std::u16string out;
    out.reserve(path.size() + 1);
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && (path[i] == u'\\' || path[i] == u'/'))
            ++i;
        std::size_t start = i;
        while (i < path.size() && path[i] != u'\\' && path[i] != u'/')
            ++i;
        std::u16string_view part = path.substr(start, i - start);
        if (part.empty() || part == u".")
            continue;
        if (part == u"..") {
            std::size_t cut = out.rfind(u'\\');
            out.resize(cut == std::u16string::npos ? 0 : cut);
            continue;
        }
        out.push_back(u'\\');
        for (char16_t c : part)
            out.push_back(platform::files_detail::foldCase(c));
    }
    return out;
}

struct Archive {
    std::mutex lock;
    zip_t* zip = nullptr;
    // Folded entry name ("sub\name") to its index in the archive.
    std::unordered_map<std::u16string, zip_uint64_t> index;

    ~Archive()
    {
        if (zip)
            libZip().discard(zip);
    }
};

struct Mount {
    std::u16string folder; // normalised
    std::u16string container; // normalised
    std::shared_ptr<Archive> archive;
};

struct CeSfsModule {
    std::mutex lock;
    std::vector<Mount> mounts; // in mount order
};

CeSfsModule& ceSfs()
{
    static platform::NeverDestroyed<CeSfsModule> m;
    return *m;
}

class SfsFileObject final : public platform::KernelObject {
public:
    SfsFileObject(std::shared_ptr<Archive> archive, zip_file_t* file, DWORD size)
        : KernelObject(platform::HandleKind::SfsFile)
        , m_archive(std::move(archive))
        , m_file(file)
        , m_size(size)
    {
    }
    ~SfsFileObject() override
    {
        std::lock_guard guard(m_archive->lock);
        libZip().fclose(m_file);
    }

    BOOL read(void* buffer, DWORD count, DWORD& done)
    {
        std::lock_guard guard(m_archive->lock);
        // An empty entry (the only one of compressed size 0 that opens) ends
        // here: libzip is never asked to seek in it.
        if (m_position >= m_size || count == 0)
            return TRUE;
        DWORD wanted = std::min(count, m_size - m_position);
        if (m_libzipPosition != m_position) {
            if (libZip().fseek(m_file, static_cast<zip_int64_t>(m_position), SEEK_SET) != 0) {
                m_libzipPosition = kUnknown;
                fail(ERROR_READ_FAULT);
                return FALSE;
            }
            m_libzipPosition = m_position;
        }
        auto* out = static_cast<unsigned char*>(buffer);
        while (done < wanted) {
            zip_int64_t got = libZip().fread(m_file, out + done, wanted - done);
            if (got <= 0) {
                // A short entry or a failed check: the position stays where
                // the good bytes end.
                m_libzipPosition = kUnknown;
                m_position += done;
                fail(ERROR_READ_FAULT);
                return FALSE;
            }
            done += static_cast<DWORD>(got);
        }
        m_position += done;
        m_libzipPosition = m_position;
        return TRUE;
    }

    DWORD seek(LONGLONG distance, DWORD method, bool& ok)
    {
        std::lock_guard guard(m_archive->lock);
        LONGLONG base = 0;
        switch (method) {
        case FILE_BEGIN:
            break;
        case FILE_CURRENT:
            base = m_position;
            break;
        case FILE_END:
            base = m_size;
            break;
        default:
            fail(ERROR_INVALID_PARAMETER);
            ok = false;
            return INVALID_SET_FILE_POINTER;
        }
        LONGLONG target = base + distance;
        if (target < 0) {
            fail(ERROR_NEGATIVE_SEEK);
            ok = false;
            return INVALID_SET_FILE_POINTER;
        }
        // INVALID_SET_FILE_POINTER stays free to mean failure.
        if (target >= static_cast<LONGLONG>(INVALID_SET_FILE_POINTER)) {
            fail(ERROR_INVALID_PARAMETER);
            ok = false;
            return INVALID_SET_FILE_POINTER;
        }
        m_position = static_cast<DWORD>(target);
        ok = true;
        return m_position;
    }

private:
    static constexpr DWORD kUnknown = 0xFFFFFFFFu;
    std::shared_ptr<Archive> m_archive;
    zip_file_t* m_file;
    const DWORD m_size;
    DWORD m_position = 0; // guarded by the archive's lock
    DWORD m_libzipPosition = 0; // where libzip reads next; guarded likewise
};

std::shared_ptr<SfsFileObject> lookupFile(HANDLE handle)
{
    auto file = platform::handles::lookupAs<SfsFileObject>(handle.id(), platform::HandleKind::SfsFile);
    if (!file)
        fail(ERROR_INVALID_HANDLE);
    return file;
}

std::shared_ptr<Archive> openArchive(LPCWSTR container)
{
    std::string host;
    platform::PathStatus status = platform::mapDevicePath(container, host);
    if (status != platform::PathStatus::Ok) {
        platform::setLastErrorFromPathStatus(status);
        t_sfsLastError = GetLastError();
        return nullptr;
    }
    // An empty file would open as an empty archive; it is no container.
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) {
        platform::setLastErrorFromErrno(errno);
        t_sfsLastError = GetLastError();
        return nullptr;
    }
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        if (!S_ISREG(st.st_mode))
            platform::reportHostRead(host, platform::HostRead::NotRegular);
        fail(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_INVALID_DATA);
        return nullptr;
    }
    // Without libzip's consistency check, which refuses sound archives in the
    // zip64 form (a folder entry whose local and central records differ in
    // their extra fields). Each entry is bounded when it is opened and read:
    // a read never leaves the file and fails where the entry's data ends early.
    if (!libZip().loaded) {
        fail(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    int error = 0;
    zip_t* zip = libZip().open(host.c_str(), ZIP_RDONLY, &error);
    if (!zip) {
        fail(error == ZIP_ER_NOENT ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_DATA);
        return nullptr;
    }
    auto archive = std::make_shared<Archive>();
    archive->zip = zip;
    zip_int64_t entries = libZip().getNumEntries(zip, 0);
    if (entries < 0) {
        fail(ERROR_INVALID_DATA);
        return nullptr;
    }
    archive->index.reserve(static_cast<std::size_t>(entries));
    std::u16string wide;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(entries); ++i) {
        // Names without the UTF-8 flag are taken as the legacy code page and
        // converted to UTF-8.
        const char* name = libZip().getName(zip, i, ZIP_FL_ENC_GUESS);
        if (!name)
            continue;
        std::string_view narrow(name);
        if (narrow.empty() || narrow.back() == '/' || narrow.back() == '\\')
            continue; // a directory entry
        if (!platform::files_detail::utf8ToUtf16(narrow, wide))
            continue; // not addressable by any path
        std::u16string key = normalise(wide);
        if (key.empty())
            continue;
        archive->index.emplace(key.substr(1), i); // the first of equal names wins
    }
    return archive;
}

} // namespace

HANDLE SFS_CreateFile(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
    LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
    DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/)
{
    if (!lpFileName) {
        fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    switch (dwCreationDisposition) {
    case OPEN_EXISTING:
    case OPEN_ALWAYS:
        break;
    case CREATE_NEW:
    case CREATE_ALWAYS:
    case TRUNCATE_EXISTING:
        fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    default:
        fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if ((dwDesiredAccess & GENERIC_WRITE) || !(dwDesiredAccess & GENERIC_READ)) {
        fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    std::u16string path = normalise(lpFileName);
    std::shared_ptr<Archive> archive;
    zip_uint64_t entry = 0;
    {
        CeSfsModule& m = ceSfs();
        std::lock_guard guard(m.lock);
        for (const Mount& mount : m.mounts) {
            const std::size_t n = mount.folder.size();
            if (path.size() <= n + 1 || path.compare(0, n, mount.folder) != 0 || path[n] != u'\\')
                continue;
            auto found = mount.archive->index.find(path.substr(n + 1));
            if (found != mount.archive->index.end()) {
                archive = mount.archive;
                entry = found->second;
                break;
            }
        }
    }
    if (!archive) {
        fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    zip_file_t* file = nullptr;
    DWORD size = 0;
    {
        std::lock_guard guard(archive->lock);
        zip_stat_t st;
        libZip().statInit(&st);
        if (libZip().statIndex(archive->zip, entry, 0, &st) != 0) {
            fail(ERROR_INVALID_DATA);
            return INVALID_HANDLE_VALUE;
        }
        const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        if ((st.valid & need) != need) {
            fail(ERROR_INVALID_DATA);
            return INVALID_HANDLE_VALUE;
        }
        if (st.comp_method != ZIP_CM_STORE || st.encryption_method != ZIP_EM_NONE) {
            fail(ERROR_NOT_SUPPORTED);
            return INVALID_HANDLE_VALUE;
        }
        // A stored entry holds its bytes as they are: a compressed size that
        // is unknown or differs from the size marks a damaged entry. libzip
        // would read it short and crashes when it seeks in an entry whose
        // compressed size is 0.
        if (!(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size != st.size) {
            fail(ERROR_INVALID_DATA);
            return INVALID_HANDLE_VALUE;
        }
        if (st.size >= 0x100000000ull) {
            fail(ERROR_FILE_TOO_LARGE);
            return INVALID_HANDLE_VALUE;
        }
        size = static_cast<DWORD>(st.size);
        file = libZip().fopenIndex(archive->zip, entry, 0);
        if (!file) {
            fail(ERROR_INVALID_DATA);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Made outside the archive's lock: a failure below closes the entry under it.
    auto object = std::make_shared<SfsFileObject>(archive, file, size);
    std::uint32_t id = platform::handles::insert(std::move(object));
    if (id == 0) {
        fail(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    if (dwCreationDisposition == OPEN_ALWAYS)
        SetLastError(ERROR_ALREADY_EXISTS);
    return HANDLE::fromId(id);
}

BOOL SFS_ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
    LPOVERLAPPED /*lpOverlapped*/)
{
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    auto file = lookupFile(hFile);
    if (!file)
        return FALSE;
    if (!lpBuffer && nNumberOfBytesToRead != 0) {
        fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    BOOL ok = file->read(lpBuffer, nNumberOfBytesToRead, done);
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = done;
    return ok;
}

BOOL SFS_WriteFile(HANDLE hFile, LPCVOID /*lpBuffer*/, DWORD /*nNumberOfBytesToWrite*/,
    LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED /*lpOverlapped*/)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    if (!lookupFile(hFile))
        return FALSE;
    fail(ERROR_ACCESS_DENIED);
    return FALSE;
}

DWORD SFS_SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod)
{
    auto file = lookupFile(hFile);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    LONGLONG distance = lDistanceToMove;
    if (lpDistanceToMoveHigh)
        distance
            = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32)
                | static_cast<DWORD>(lDistanceToMove));
    bool ok = false;
    DWORD position = file->seek(distance, dwMoveMethod, ok);
    if (ok && lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = 0;
    return position;
}

BOOL SFS_CloseHandle(HANDLE hObject)
{
    if (!lookupFile(hObject))
        return FALSE;
    if (!platform::handles::remove(hObject.id())) {
        fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD SFS_Mount(
    LPCWSTR lpContainer, LPCWSTR lpFolder, DWORD /*dwAccess*/, DWORD /*dwReserved1*/, DWORD /*dwReserved2*/)
{
    if (!lpContainer || !lpFolder) {
        fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Mount mount { normalise(lpFolder), normalise(lpContainer), nullptr };
    CeSfsModule& m = ceSfs();
    {
        std::lock_guard guard(m.lock);
        for (const Mount& other : m.mounts) {
            if (other.folder == mount.folder && other.container == mount.container) {
                fail(ERROR_ALREADY_EXISTS);
                return 0;
            }
        }
    }
    // Opened outside the module lock: reading a central directory may take a
    // while, and other threads keep opening entries meanwhile.
    mount.archive = openArchive(lpContainer);
    if (!mount.archive)
        return 0;
    std::lock_guard guard(m.lock);
    for (const Mount& other : m.mounts) {
        if (other.folder == mount.folder && other.container == mount.container) {
            fail(ERROR_ALREADY_EXISTS);
            return 0; // mounted by another thread meanwhile
        }
    }
    m.mounts.push_back(std::move(mount));
    return 1;
}

BOOL SFS_UnMount(LPCWSTR lpFolder)
{
    if (!lpFolder) {
        fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string folder = normalise(lpFolder);
    std::vector<Mount> removed; // archives close outside the lock
    {
        CeSfsModule& m = ceSfs();
        std::lock_guard guard(m.lock);
        auto split = std::stable_partition(
            m.mounts.begin(), m.mounts.end(), [&](const Mount& mount) { return mount.folder != folder; });
        std::move(split, m.mounts.end(), std::back_inserter(removed));
        m.mounts.erase(split, m.mounts.end());
    }
    if (removed.empty()) {
        fail(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

DWORD SFS_GetLastError() { return t_sfsLastError; }

namespace platform::cesfs {

void registerModule()
{
    platform::modules::registerBuiltin(u"ceSfs.dll",
        {
            { u"SFS_CreateFile", platform::modules::entryPoint(SFS_CreateFile) },
            { u"SFS_ReadFile", platform::modules::entryPoint(SFS_ReadFile) },
            { u"SFS_WriteFile", platform::modules::entryPoint(SFS_WriteFile) },
            { u"SFS_SetFilePointer", platform::modules::entryPoint(SFS_SetFilePointer) },
            { u"SFS_CloseHandle", platform::modules::entryPoint(SFS_CloseHandle) },
            { u"SFS_Mount", platform::modules::entryPoint(SFS_Mount) },
            { u"SFS_UnMount", platform::modules::entryPoint(SFS_UnMount) },
            { u"SFS_GetLastError", platform::modules::entryPoint(SFS_GetLastError) },
        });
}

void resetForTests()
{
    std::vector<Mount> removed;
    CeSfsModule& m = ceSfs();
    {
        std::lock_guard guard(m.lock);
        removed.swap(m.mounts);
    }
}

std::size_t mountCount()
{
    CeSfsModule& m = ceSfs();
    std::lock_guard guard(m.lock);
    return m.mounts.size();
}

} // namespace platform::cesfs
