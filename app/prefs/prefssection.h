// The base of the preference sections: one object per section of an ini file
// ("prefs.ini" in the configuration folder, "T9Values.ini" in the program
// folder) that holds the section's settings in memory.
//
// A section knows its name (without brackets) and the path of the file it is
// attached to. It reads and writes through the program-wide preference store
// (foundation/prefstore.h): the store holds every attached file open, keeps
// written values as pending edits that reads see at once, and rewrites the
// file only when the edits are flushed. So a section that was never attached,
// or whose file does not exist, reads every key as its default and drops its
// writes; nothing is ever reported.
//
// Life of a section: the owner constructs it, attaches it to the full path
// once and loads it; later it saves it, or a preference page edits a copy and
// hands the copy back with the class's update, which writes only the keys
// whose values changed. The first attach takes a store reference that is
// given back only when the section is attached to another file, so the file
// stays open for the rest of the program. A copy shares the file without a
// reference of its own.
//
// Values in the file: ints as "%d"; bools as the ints 1 and 0, any value other
// than 0 reading true; floats widened to double and written "%f" (0.65 stands
// as 0.650000), read as "%lf" and narrowed; texts unchanged, a key present with
// an empty value reading as the empty text rather than the default. A number
// that does not convert reads as the default.
//
// Sections have no lock of their own and belong to the user-interface thread;
// the one exception is TimeZoneSection (devicesections.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class PrefsSection {
public:
    // Copies the name and the path only; takes no store reference.
    PrefsSection(const PrefsSection& other);
    // Whole sections are copied with the classes' own assign, which keeps
    // the path.
    PrefsSection& operator=(const PrefsSection&) = delete;
    // Gives nothing back to the store.
    virtual ~PrefsSection();

    // Takes the other's name, then attaches to its file.
    virtual void assign(const PrefsSection& other);
    // Moves the section to another file: the same path changes nothing; the
    // reference to the old file is given back first; the new path is kept
    // even when the file cannot be opened.
    virtual void attach(std::u16string_view path);
    // Replaces every member that has a key by the file's value, or by the
    // key's load default when the key is missing.
    virtual void load() = 0;
    // Writes the keys the class writes back.
    virtual void save() = 0;

    virtual float getFloat(std::u16string_view key, float defaultValue) const;
    virtual std::int32_t getInt(std::u16string_view key, std::int32_t defaultValue) const;
    virtual bool getBool(std::u16string_view key, bool defaultValue) const;
    virtual std::u16string getString(std::u16string_view key, std::u16string_view defaultValue) const;
    virtual void setFloat(std::u16string_view key, float value);
    virtual void setInt(std::u16string_view key, std::int32_t value);
    virtual void setBool(std::u16string_view key, bool value);
    virtual void setString(std::u16string_view key, std::u16string_view value);

    const std::u16string& name() const { return m_name; }
    const std::u16string& filePath() const { return m_filePath; }

protected:
    explicit PrefsSection(std::u16string_view name);

    // One step of a class's update: when the other's value differs, takes it
    // and writes the key. True when it wrote.
    bool updateInt(std::u16string_view key, std::int32_t& mine, std::int32_t theirs);
    bool updateBool(std::u16string_view key, bool& mine, bool theirs);
    bool updateFloat(std::u16string_view key, float& mine, float theirs);
    bool updateString(std::u16string_view key, std::u16string& mine, const std::u16string& theirs);

    std::u16string m_name;
    std::u16string m_filePath; // empty until attached
};
