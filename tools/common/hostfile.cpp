/*
 * Classifies host paths, follows their links, reads whole files, and turns a file argument into a
 * device root plus a device path. useFileFolderAsRoot resolves links, has useFolderOf set the
 * root, and then asks mapDevicePath which host file the device name really meets. That order
 * matters, because the mapping depends on the root, which is shared by the whole process. The
 * existence checks rest on hostKind, which fileProblem turns into words for messages.
 */
#include "tools/common/hostfile.h"

#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/text/codepage.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tools {

HostKind hostKind(const std::string& hostPath)
{
    struct stat st;
    // stat follows links, so a link whose target is gone counts as Missing. Other failures, such
    // as a folder that may not be searched or a loop of links, are Unreadable.
    if (::stat(hostPath.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? HostKind::Missing : HostKind::Unreadable;
    if (S_ISDIR(st.st_mode))
        return HostKind::Folder;
    return S_ISREG(st.st_mode) ? HostKind::Regular : HostKind::Other;
}

const char* fileProblem(const std::string& hostPath, bool mayBeMissing)
{
    switch (hostKind(hostPath)) {
    case HostKind::Regular:
        return nullptr;
    case HostKind::Missing:
        return mayBeMissing ? nullptr : "no such file";
    case HostKind::Folder:
        return "is a folder";
    case HostKind::Other:
        return "not a regular file";
    case HostKind::Unreadable:
        break;
    }
    return "cannot be reached";
}

std::string followLinks(const std::string& hostPath)
{
    fs::path path = hostPath;
    // The bound ends a loop of links; the path reached by then is returned.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec)
            break;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec)
            break;
        // A relative target counts from the link's own folder: /a/link pointing to ../b/x gives
        // /a/../b/x, which is not shortened.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path.string();
}

bool isDeviceName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::u16string wide = platform::fromUtf8(name);
    // Bytes that are not valid UTF-8 do not survive the trip to UTF-16 and back, so a difference
    // reveals them.
    if (platform::toUtf8(wide) != name)
        return false; // not UTF-8
    for (char16_t c : wide) {
        if (c < 0x20)
            return false;
        switch (c) {
        case u'<':
        case u'>':
        case u':':
        case u'"':
        case u'|':
        case u'?':
        case u'*':
        case u'\\':
        case u'/':
            return false;
        default:
            break;
        }
    }
    return true;
}

namespace {

bool useFolderOf(const std::string& file, std::u16string& devicePath)
{
    std::error_code ec;
    const fs::path path = fs::absolute(file, ec);
    if (ec)
        return false;
    const std::string name = path.filename().string();
    if (!isDeviceName(name))
        return false;
    // Set only after the name has passed, so a refusal here leaves both the root and devicePath as
    // they were.
    platform::setDeviceRoot(path.parent_path().string());
    devicePath = u"\\" + platform::fromUtf8(name);
    return true;
}

} // namespace

bool useFileFolderAsRoot(const std::string& file, std::u16string& devicePath, std::string* hostPath)
{
    std::string path = followLinks(file);
    if (!useFolderOf(path, devicePath))
        return false;
    std::string mapped;
    const platform::PathStatus status = platform::mapDevicePath(devicePath, mapped);
    if (status == platform::PathStatus::Ok || status == platform::PathStatus::AccessDenied) {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(mapped, ec))) {
            // The name in another case is a link: the root is where it leads.
            path = followLinks(mapped);
            if (!useFolderOf(path, devicePath))
                return false;
        } else {
            path = mapped;
        }
    }
    // When the mapping found nothing, path is still the end of the links, so a caller about to
    // create the file gets a usable name.
    if (hostPath)
        *hostPath = path;
    return true;
}

bool readHostFile(const fs::path& hostPath, std::string& bytes)
{
    std::error_code ec;
    // Checked before opening, since a stream may open a folder without complaint. A false from
    // here or from the open leaves bytes untouched.
    if (!fs::is_regular_file(hostPath, ec))
        return false;
    std::ifstream in(hostPath, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end is normal and does not set bad; only a real read error does. An empty file
    // gives empty bytes and true.
    return !in.bad();
}

} // namespace tools
