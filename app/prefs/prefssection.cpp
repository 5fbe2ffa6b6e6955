/*
 * Gives the preference sections their access to the store: each getter and setter forwards the key
 * with the current file path and section name. Both are read at the moment of the call, so
 * changing either redirects the accesses that follow. attach looks after the store reference for
 * the path, and the update helpers join comparison, assignment and write for the derived classes.
 */
#include "app/prefs/prefssection.h"

#include "foundation/prefstore.h"

PrefsSection::PrefsSection(std::u16string_view name)
    : m_name(name)
{
}

PrefsSection::PrefsSection(const PrefsSection& other) = default;

PrefsSection::~PrefsSection() = default;

// Values held by a derived class are not touched, so they match the new file only after a load.
void PrefsSection::assign(const PrefsSection& other)
{
    m_name = other.m_name;
    attach(other.m_filePath);
}

void PrefsSection::attach(std::u16string_view path)
{
    // A repeated attach must not take a second reference, since a later move closes the path just
    // once. It also means that a failed open is not tried again for the same path.
    if (path == m_filePath)
        return;
    PrefStore& store = PrefStore::instance();
    if (!m_filePath.empty())
        store.close(m_filePath);
    // A file that cannot be opened leaves the section reading defaults and
    // dropping writes, with the path kept.
    static_cast<void>(store.open(path));
    // Stored last, because the close above still needs the old path.
    m_filePath.assign(path);
}

float PrefsSection::getFloat(std::u16string_view key, float defaultValue) const
{
    return static_cast<float>(
        PrefStore::instance().readDouble(m_filePath, m_name, key, static_cast<double>(defaultValue)));
}

std::int32_t PrefsSection::getInt(std::u16string_view key, std::int32_t defaultValue) const
{
    return PrefStore::instance().readInt(m_filePath, m_name, key, defaultValue);
}

bool PrefsSection::getBool(std::u16string_view key, bool defaultValue) const
{
    return PrefStore::instance().readInt(m_filePath, m_name, key, defaultValue ? 1 : 0) != 0;
}

std::u16string PrefsSection::getString(std::u16string_view key, std::u16string_view defaultValue) const
{
    return PrefStore::instance().readString(m_filePath, m_name, key, defaultValue);
}

void PrefsSection::setFloat(std::u16string_view key, float value)
{
    PrefStore::instance().writeDouble(m_filePath, m_name, key, static_cast<double>(value));
}

void PrefsSection::setInt(std::u16string_view key, std::int32_t value)
{
    PrefStore::instance().writeInt(m_filePath, m_name, key, value);
}

void PrefsSection::setBool(std::u16string_view key, bool value)
{
    PrefStore::instance().writeInt(m_filePath, m_name, key, value ? 1 : 0);
}

void PrefsSection::setString(std::u16string_view key, std::u16string_view value)
{
    PrefStore::instance().writeString(m_filePath, m_name, key, value);
}

// The comparison is with the value in memory, not with the file: a key missing from the file stays
// missing while both sides hold its default.
bool PrefsSection::updateInt(std::u16string_view key, std::int32_t& mine, std::int32_t theirs)
{
    if (mine == theirs)
        return false;
    mine = theirs;
    setInt(key, mine);
    return true;
}

bool PrefsSection::updateBool(std::u16string_view key, bool& mine, bool theirs)
{
    if (mine == theirs)
        return false;
    mine = theirs;
    setBool(key, mine);
    return true;
}

bool PrefsSection::updateFloat(std::u16string_view key, float& mine, float theirs)
{
    if (mine == theirs)
        return false;
    mine = theirs;
    setFloat(key, mine);
    return true;
}

bool PrefsSection::updateString(std::u16string_view key, std::u16string& mine, const std::u16string& theirs)
{
    if (mine == theirs)
        return false;
    mine = theirs;
    setString(key, mine);
    return true;
}
