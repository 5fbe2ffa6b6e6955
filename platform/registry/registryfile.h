// The registry file "registry.reg" in the device root: its reader
// (registryreader.cpp) and its writer (registrywriter.cpp). Internal to the
// platform; registry.cpp holds the registry functions above them.
//
// The file is UTF-8 text, one item per line, and is written in a fixed order
// (keys depth first, subkeys and values sorted by name without case), so the
// same registry always gives the same bytes:
//
//   ; comment
//   [HKEY_LOCAL_MACHINE\Software\Apps\NavigationServer]
//   "Configuration file"=sz:"\\Windows\\Kelpo.ini"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,ff
//   "List"=multi_sz:"one","two"
//   "Other"=hex(2):41,00,00,00
//
// Quoted texts escape \\ \" \n \r \t, other control characters as \xHH and
// unpaired surrogates as \uHHHH. Key names in brackets escape "%" and control
// characters as %HH and unpaired surrogates as %uHHHH. A value whose bytes do
// not have the canonical form of its type is written as hex(type), so every
// value reads back byte for byte. Lines that cannot be read are skipped.
//
// A key path is at most kMaxKeyDepth names below its root, kMaxKeyNameLength
// characters each and kMaxKeyPathLength in all; a key name holds neither "\"
// nor a null, a value name no null. A header that breaks these rules is
// skipped with its values and reported on the debug output, so every line
// written stays short and the file grows only linearly with the registry.
//
// A file saved as UTF-16 with a byte-order mark (as desktop editors save
// .reg files) is read as the same text. A line whose text is not UTF-8 (an
// 8-bit editor's) is read in the device's ANSI code page. A value holds at
// most kMaxValueBytes and the file at most kMaxFileBytes: a longer value is
// refused (on reading as on setting), a larger file is not read. A file that
// could not be read whole or as it stands (not a regular file, too large,
// with lines that had to be skipped or that were not UTF-8) is kept under a
// new name before the first write over it, so that what it held is never
// lost; the values read from it stay.
//
// The file is found whatever the capitals of its name ("REGISTRY.REG" from a
// FAT card), and written back under the name it has. Programs of one device
// root share it: each write holds the lock file ".registry.reg.lock" beside
// it, and is made on the file as it stands then; each read holds it shared.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

#include "platform/registry/registrytree.h"

namespace platform::regfile {

// Which file a path held when it was looked at: a write by any program
// replaces the file, and so changes its stamp.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};
    bool operator==(const FileStamp& other) const;
};

FileStamp stampOf(const std::string& hostPath);

// The host path of the registry file of a device root: "registry.reg", or
// the one name in the root's top folder that equals it without regard to
// case.
std::string registryHostPath(const std::string& root);

// What reading the file gave: the registry it holds, why it could not be
// read whole or as it stands (empty when it could), and its stamp, taken
// before it was read.
struct Loaded {
    bool read = false; // a regular file was read
    bool retry = false; // the read failed in a way that may pass (an input error, no descriptor free)
    bool refused = false; // a symbolic link the device paths refuse: never read or written
    regtree::Tree tree;
    std::u16string unreadWhy;
    FileStamp stamp;
};

// Reads the file; a missing one gives an empty registry.
Loaded readRegistryFile(const std::string& hostPath);

// Reads the text of a file into `tree` (empty root keys) in time linear in
// its size; returns why lines could not be read as they stand (empty when
// every line was).
std::u16string parseRegistryText(regtree::Tree& tree, std::string_view text);

// The text of the file for a registry.
std::string serialize(const regtree::Tree& tree);

// While it lives, no other program of the device root writes the registry
// file: held alone for the time of one write, shared for a read, so that a
// program that rewrites the file in place under the lock is never read half
// done.
enum class LockMode { Shared, Exclusive };
class FileLock {
public:
    explicit FileLock(const std::string& registryHostPath, LockMode mode = LockMode::Exclusive);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// Writes `tree` as the file at `hostPath`, under the FileLock. A file that
// is a symbolic link leading outside the device root (or to no file) is not
// written: ERROR_ACCESS_DENIED, said once on stderr. When
// `unreadWhy` is not empty, the file there is first kept as
// "registry.reg.unread" (or the first free "registry.reg.unread-N"), and
// `unreadWhy` is cleared once it is; when it cannot be kept (a folder),
// nothing is written (ERROR_CANTWRITE), and one line on stderr says so the
// first time after the file was read. The file is replaced only by the whole
// new file; when that cannot be done it stays as it was, one line on stderr
// says why, and the result is the error. `written` receives the stamp of the
// file written.
LONG writeRegistryFile(
    const std::string& hostPath, const regtree::Tree& tree, std::u16string& unreadWhy, FileStamp& written);

// The file was read again: a file that cannot be kept is told of again at
// the next write.
void tellUnkeptAgain();

// One line on the debug output, "registry: TEXT".
void reportRegistry(const std::u16string& text);

// One line on stderr, for what must reach the user even when the debug
// lines go nowhere (the programs keep them quiet unless asked).
void tellUser(const std::u16string& text);

} // namespace platform::regfile
