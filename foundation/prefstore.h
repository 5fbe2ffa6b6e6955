// The preference store: the one program-wide set of open ini files behind the
// preference sections ("prefs.ini").
//
// A held file keeps every written value in memory as a pending edit; reads
// see the pending edits at once and otherwise look the key up in the file's
// entries, read once per opening of the file (and again after each flush),
// so a load of many keys reads the file once. The file stays open for
// reading while it is held. It is rewritten only when it is flushed: by
// flushAll, by the close that gives back its last reference, or when the
// store is destroyed at program end.
//
// The format is that of the profile functions with these differences:
// - a section header matches when the line begins with "[" + section + "]",
//   compared without regard to case over that length (text may follow); the
//   pending edits of a section are one set whatever case it is named in;
// - keys compare with regard to case;
// - an entry is split at its first "="; key and value lose leading spaces and
//   tabs and trailing spaces, tabs, carriage returns and line feeds; a line
//   without "=" has an empty key and never matches;
// - a file that does not exist is never created;
// - a UTF-8 byte-order mark at the start of the file is skipped (a flush
//   leaves it out), as the profile functions do;
// - written entries have the form "key = value".
//
// Other programs (the setting program, initool, a desktop editor) may change
// the file while it is held. A flush therefore writes only what this program
// changed, onto the file as it stands then: it takes the file's lock
// (foundation/inifilelock.h), reads the file again and merges the edits into
// that. An edit is a change when its value differs from the one the program
// last read for the key (the file's value, or the default a read returned
// for a missing key; numbers compared as numbers); a section's settings
// saved whole as they were read are none, so another program's value of
// such a key stays. Where both changed a key, the later write wins. Keys and
// sections the program never touched stay as the file has them now. A file
// that was removed meanwhile gets the edits merged into what the program read.
//
// The merge copies the file line by line: each section with a change has its
// entries rewritten as "key = value" (changed values replacing the file's),
// keys new to it go at its end, and sections new to the file go at the end of
// the file; every other line stays byte for byte. A key the program only
// saved with its read default is added where the file lacks it (unless the
// file had it when it was read). The new content replaces the file in one
// step (not at all when it equals the file); when that fails the old file
// stays and the edits are kept for the next flush.
#pragma once

#include "foundation/critsec.h"
#include "platform/files/wstdio.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct KeyEdit {
    bool changed = false; // written; false for a value remembered from a read
    std::u16string key;
    std::u16string value;
    // Written with the value the program last read for the key: no change
    // of its own, so the file's value (another program's, maybe) stays.
    bool asRead = false;
    // With asRead: the file held the key when it was read (rather than the
    // read returning its default).
    bool readInFile = false;
};

struct SectionEdits {
    bool changed = false; // some value was written; false when it holds only remembered reads
    std::u16string name; // "[" + section + "]", as first named; matched without regard to case
    std::vector<KeyEdit> keys; // in order of first edit
};

// One held ini file. Used only under the store's lock.
class PrefFile {
public:
    explicit PrefFile(std::u16string_view path);
    // Flushes pending edits and closes the input.
    ~PrefFile();
    PrefFile(const PrefFile&) = delete;
    PrefFile& operator=(const PrefFile&) = delete;

    // Opens the input when it is closed; counts one more reference. False
    // when the file cannot be opened for reading.
    [[nodiscard]] bool open();
    // Gives back one reference; the last one flushes and closes the input.
    // The input stays open while a flush fails, so the edits are not lost.
    // `fileLocked`: the caller holds the file's lock (IniFileLock).
    void close(bool fileLocked = false);
    bool isOpen() const { return m_in != nullptr; }

    // sectionName is "[" + section + "]". The pending edit of the key, else
    // the value in the file (remembered until the next flush). False, with an
    // empty result, when neither has it or the input is closed.
    [[nodiscard]] bool read(std::u16string_view sectionName, std::u16string_view key, std::u16string& result);
    // Records that a read of the key found it in neither the edits nor the
    // file and returned `defaultText` (as a write would format it).
    void noteDefault(
        std::u16string_view sectionName, std::u16string_view key, std::u16string_view defaultText);
    // The value the program last read for the key: from the file (inFile)
    // or the default it was given; false when it never read the key.
    [[nodiscard]] bool lastRead(
        std::u16string_view sectionName, std::u16string_view key, std::u16string& value, bool& inFile) const;
    // Stores a pending edit; false when the input is closed. `asRead`: the
    // value is the one the program last read (lastRead), so no change.
    [[nodiscard]] bool write(std::u16string_view sectionName, std::u16string_view key,
        std::u16string_view value, bool asRead = false);
    // Writes the pending changes onto the file as it stands. True when there
    // was nothing to write or the file was replaced; false leaves the file,
    // the edits and the input as they were. Takes the file's lock unless
    // the caller holds it (`fileLocked`).
    [[nodiscard]] bool flush(bool fileLocked = false);

    // Forgets every pending edit and remembered read.
    void discardEdits();

    const std::u16string& path() const { return m_path; }
    std::int32_t refs() const { return m_refs; }
    bool dirty() const { return m_dirty; }

private:
    // The input's entries, read once after each opening of the input: one
    // block per line that begins with "[", holding that line and the
    // entries (not comments, not lines without a key) up to the next such
    // line. The input cannot change while it is open: a file is replaced
    // by a rename, and the open input keeps reading what it opened.
    struct InputSection {
        std::u16string header;
        std::vector<std::pair<std::u16string, std::u16string>> entries; // key, value, in file order
    };

    // What the program last read of a key; kept across flushes, since the
    // preference sections keep the values they loaded and save them again.
    struct ReadValue {
        std::u16string sectionName;
        std::u16string key;
        std::u16string value;
        bool inFile = false;
    };

    SectionEdits& sectionFor(std::u16string_view sectionName);
    void noteRead(
        std::u16string_view sectionName, std::u16string_view key, std::u16string_view value, bool inFile);
    [[nodiscard]] bool currentLines(
        const std::string& host, std::vector<std::u16string>& lines, std::string& bytes);
    [[nodiscard]] bool inputLines(std::vector<std::u16string>& lines);
    void merge(const std::vector<std::u16string>& lines, std::u16string& out) const;
    [[nodiscard]] bool readInput();
    void dropInput();

    std::u16string m_path; // exactly as the caller gave it
    WFILE* m_in = nullptr; // open for reading ("rt") while held
    std::int32_t m_refs = 0;
    std::vector<SectionEdits> m_sections; // in order of first edit
    bool m_dirty = false;
    bool m_inputRead = false;
    std::vector<InputSection> m_input;
    std::vector<ReadValue> m_read;
};

class PrefStore {
public:
    PrefStore() = default;
    // Flushes and closes every held file.
    ~PrefStore();
    PrefStore(const PrefStore&) = delete;
    PrefStore& operator=(const PrefStore&) = delete;

    // The program-wide store, flushed when the program ends.
    static PrefStore& instance();
    // Drops every file the program-wide store holds, without writing it.
    static void resetForTests();

    // Files are identified by their path compared exactly. A path already
    // held gets one more reference; otherwise the file is opened for reading
    // and held with one reference. False when it cannot be opened.
    [[nodiscard]] bool open(std::u16string_view path);
    // Gives back one reference; the last one writes the pending edits and
    // drops the file. A path not held is ignored.
    void close(std::u16string_view path);
    // Writes the pending edits of every held file; false when a file could
    // not be written (its edits stay pending), or when something was saved
    // to a file that could not be opened because it is a symbolic link the
    // device paths refuse (said on stderr when it was opened) or no file it
    // can read (a folder).
    [[nodiscard]] bool flushAll();

    // The pending edit, else the file's value; the default when the file is
    // not held or the key is missing. A number must convert exactly one value
    // ("%d", "%lf"), else the default is returned.
    std::u16string readString(std::u16string_view path, std::u16string_view section, std::u16string_view key,
        std::u16string_view defaultValue);
    std::int32_t readInt(std::u16string_view path, std::u16string_view section, std::u16string_view key,
        std::int32_t defaultValue);
    double readDouble(
        std::u16string_view path, std::u16string_view section, std::u16string_view key, double defaultValue);

    // Pending edits of a held file (dropped when the file is not held); numbers
    // are written "%d" and "%f". A value equal to the one last read of the key
    // (numbers compared as the reads convert them) is no change of the
    // program's own: the flush leaves the file's value.
    void writeString(std::u16string_view path, std::u16string_view section, std::u16string_view key,
        std::u16string_view value);
    void writeInt(
        std::u16string_view path, std::u16string_view section, std::u16string_view key, std::int32_t value);
    void writeDouble(
        std::u16string_view path, std::u16string_view section, std::u16string_view key, double value);

private:
    enum class Kind { String, Int, Double };

    void writeText(std::u16string_view path, std::u16string_view section, std::u16string_view key,
        std::u16string_view value, Kind kind);
    PrefFile* held(std::u16string_view path) const;
    // Drops every held file with its edits, unwritten.
    void dropAll();

    mutable CritSec m_lock;
    std::vector<PrefFile*> m_files;
    // Files the device paths refused (a symbolic link that leads outside the
    // device root or to no file), or that are there but cannot be read (a
    // folder): not held, and what is saved to them is told as not written
    // by every flushAll.
    std::vector<std::u16string> m_refused;
    bool m_refusedWritten = false;
};
