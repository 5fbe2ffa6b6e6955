/*
 * Loads and stores sections whose values are partly tables, one text per row. The two constant
 * tables pair each row's key with the text that is parsed when the key is missing, and a row's
 * position there is also its index in the member arrays. Store access follows the current section
 * name, which lets the speed profiles serve two sections by renaming themselves between accesses.
 * Callers fetch a row through an index check that falls back to row 1, so a stored index is kept
 * as it was read.
 */
#include "app/prefs/profilesections.h"

namespace {

struct ProfileRowKey {
    std::u16string_view key;
    std::u16string_view loadDefault;
};

// Each text is a label followed by sixteen numbers, and the same defaults serve the normal and the
// US set. The order is part of the stored data: "active profile" holds a position, so with 4
// stored the truck row is used, and moving rows would make existing files select another vehicle.
constexpr ProfileRowKey kSpeedRows[SpeedProfileSection::kKeyedRows] = {
    { u"slow", u"PKW ruhig|90|40|27|22|18|13|9|7|108|100|89|77|63|50|27|18" },
    { u"standard", u"PKW normal|105|45|35|30|25|15|10|8|120|100|92|81|71|55|30|20" },
    { u"fast", u"PKW sportlich|110|50|33|28|22|18|12|9|130|110|98|88|77|61|33|22" },
    { u"motorcycle", u"Motorrad|80|60|40|25|20|15|10|10|20|50|80|100|80|70|40|30" },
    { u"truck", u"LKW|80|30|25|20|15|10|10|5|80|75|60|30|25|20|15|10" },
    { u"bicycle", u"Fahrrad|15|15|15|15|15|15|15|15|15|15|15|15|15|15|15|15" },
    { u"walk", u"Fu\u00DFg\u00E4nger|5|5|5|5|5|5|5|5|5|5|5|5|5|5|5|5" },
};

// The first five rows are neutral, with 1.0 throughout. "bicycleroad" differs from "bicycle" only
// in its last factor, 10.0 instead of 1.0. Because of this extra row "walk" is row 7 here but row
// 6 in the speed table, so an index for one table must not be used with the other.
constexpr ProfileRowKey kFactorRows[PreferenceSection::kKeyedRows] = {
    { u"slow", u"Slow|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0" },
    { u"standard", u"Standard|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0" },
    { u"fast", u"Fast|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0" },
    { u"motorcycle",
        u"Motorcycle|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0" },
    { u"truck", u"Truck|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0" },
    { u"bicycle", u"Bicycle|0.0|0.1|1.0|1.0|1.0|1.0|1.0|1.0|0.0|0.1|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0" },
    { u"bicycleroad",
        u"BicycleRoad|0.0|0.1|1.0|1.0|1.0|1.0|1.0|1.0|0.0|0.1|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|10.0" },
    { u"walk", u"Walk|0.0|0.1|1.0|1.0|1.0|1.0|1.0|1.0|0.0|0.1|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0" },
};

// Checks against the full row count, not the keyed one. With N = 18, the indexes 18 and -1 both
// give 1, while 17 passes and selects a row that load never fills.
template <int N> std::int32_t rowOrStandard(std::int32_t index)
{
    return index >= 0 && index < N ? index : 1;
}

} // namespace

// ---------------------------------------------------------------------------
// AutoModeSection

AutoModeSection::AutoModeSection()
    : PrefsSection(u"automode")
{
}

void AutoModeSection::load()
{
    autoZoom = getInt(u"autozoom", 1);
    view3d = getBool(u"3dview", false);
    north = getBool(u"north", false);
    // The constructor leaves the three curves empty; they get these points only when load runs,
    // even if the file has no such keys.
    lowZoom = getString(u"lowzoom", u"0-0.1,20-0.3,65-0.8,90-1.5,120-2.3");
    medZoom = getString(u"medzoom", u"0-0.2,20-0.4,65-1,90-2,120-4");
    highZoom = getString(u"highzoom", u"0-0.3,20-0.8,65-2,90-4,120-8");
}

void AutoModeSection::save()
{
    setInt(u"autozoom", autoZoom);
    setBool(u"3dview", view3d);
    setBool(u"north", north);
    setString(u"lowzoom", lowZoom);
    setString(u"medzoom", medZoom);
    setString(u"highzoom", highZoom);
}

AutoModeSection& AutoModeSection::assign(const AutoModeSection& other)
{
    m_name = other.m_name;
    autoZoom = other.autoZoom;
    view3d = other.view3d;
    north = other.north;
    lowZoom = other.lowZoom;
    medZoom = other.medZoom;
    highZoom = other.highZoom;
    return *this;
}

bool AutoModeSection::update(const AutoModeSection& other)
{
    bool changed = false;
    changed |= updateInt(u"autozoom", autoZoom, other.autoZoom);
    changed |= updateBool(u"3dview", view3d, other.view3d);
    changed |= updateBool(u"north", north, other.north);
    changed |= updateString(u"lowzoom", lowZoom, other.lowZoom);
    changed |= updateString(u"medzoom", medZoom, other.medZoom);
    changed |= updateString(u"highzoom", highZoom, other.highZoom);
    return changed;
}

// ---------------------------------------------------------------------------
// SpeedProfileSection

SpeedProfileSection::SpeedProfileSection()
    : PrefsSection(u"speedprofile")
{
}

void SpeedProfileSection::load()
{
    // getString looks in the section that m_name names, so the name has to change before the rows
    // are read. The US set comes first so that the section ends up under its normal name, which
    // "active profile" below needs as well.
    m_name = u"speedprofile_us";
    for (int row = 0; row < kKeyedRows; ++row)
        static_cast<void>(us[row].parse(getString(kSpeedRows[row].key, kSpeedRows[row].loadDefault)));
    m_name = u"speedprofile";
    activeProfile = getInt(u"active profile", 1);
    for (int row = 0; row < kKeyedRows; ++row)
        static_cast<void>(normal[row].parse(getString(kSpeedRows[row].key, kSpeedRows[row].loadDefault)));
}

void SpeedProfileSection::save()
{
    m_name = u"speedprofile";
    setInt(u"active profile", activeProfile);
    for (int row = 0; row < kKeyedRows; ++row)
        setString(kSpeedRows[row].key, normal[row].format());
    // The name stays on the US section after save. load and update do not depend on it, because
    // they set the name before they access a key.
    m_name = u"speedprofile_us";
    for (int row = 0; row < kKeyedRows; ++row)
        setString(kSpeedRows[row].key, us[row].format());
}

SpeedProfileSection& SpeedProfileSection::assign(const SpeedProfileSection& other)
{
    m_name = other.m_name;
    // Copies all rows, including those without keys, so that getProfile gives the same result on
    // the copy for each index.
    for (int row = 0; row < kRows; ++row) {
        normal[row] = other.normal[row];
        us[row] = other.us[row];
    }
    activeProfile = other.activeProfile;
    usFlag = other.usFlag;
    return *this;
}

bool SpeedProfileSection::update(const SpeedProfileSection& other)
{
    if (activeProfile == other.activeProfile)
        return false;
    activeProfile = other.activeProfile;
    // The active index lives in the normal section even when the US rows are in use. Writing it
    // after the switch below would put it into "speedprofile_us", where load does not look for it.
    m_name = u"speedprofile";
    setInt(u"active profile", activeProfile);
    if (usFlag)
        m_name = u"speedprofile_us";
    return true;
}

void SpeedProfileSection::getActiveProfile(SpeedProfileRecord& out) const { getProfile(activeProfile, out); }

void SpeedProfileSection::getProfile(std::int32_t index, SpeedProfileRecord& out) const
{
    // The flag is consulted on each call, so switching between the two sets needs no new load.
    const std::int32_t row = rowOrStandard<kRows>(index);
    out = usFlag ? us[row] : normal[row];
}

// ---------------------------------------------------------------------------
// PreferenceSection

PreferenceSection::PreferenceSection()
    : PrefsSection(u"preference")
{
}

void PreferenceSection::load()
{
    // The raw number is kept: an 18 is saved again as 18, although getActivePreference answers it
    // with row 1.
    activePreference = getInt(u"active preference", 18);
    for (int row = 0; row < kKeyedRows; ++row)
        static_cast<void>(rows[row].parse(getString(kFactorRows[row].key, kFactorRows[row].loadDefault)));
}

void PreferenceSection::save() { setInt(u"active preference", activePreference); }

PreferenceSection& PreferenceSection::assign(const PreferenceSection& other)
{
    m_name = other.m_name;
    for (int row = 0; row < kRows; ++row)
        rows[row] = other.rows[row];
    activePreference = other.activePreference;
    return *this;
}

bool PreferenceSection::update(const PreferenceSection& other)
{
    return updateInt(u"active preference", activePreference, other.activePreference);
}

void PreferenceSection::getActivePreference(RouteFactorRecord& out) const
{
    out = rows[rowOrStandard<kRows>(activePreference)];
}
