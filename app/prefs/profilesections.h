// The sections of "prefs.ini" that carry tables: the moving map's automatic
// behaviour with its speed-to-scale curves ("automode"), the vehicle speed
// profiles ("speedprofile", and "speedprofile_us" for maps of the US kind) and
// the rows of route factors ("preference"). The document owns one of each.
#pragma once

#include "app/prefs/prefssection.h"
#include "routecalc/calc/routeoptions.h"

#include <cstdint>
#include <string>

class AutoModeSection : public PrefsSection {
public:
    AutoModeSection();
    AutoModeSection(const AutoModeSection&) = default;

    using PrefsSection::assign;
    // The six keys in member order.
    void load() override;
    void save() override;
    virtual AutoModeSection& assign(const AutoModeSection& other);
    virtual bool update(const AutoModeSection& other);

    // "autozoom": 0 the high curve, 1 the medium, 2 the low, 3 no
    // speed-dependent zoom.
    std::int32_t autoZoom = 1;
    bool view3d = false; // "3dview": the perspective view
    bool north = false; // "north": north up
    // Curves: "speed-scale" points joined by ","; kept as text, the map
    // control reads them.
    std::u16string lowZoom; // "lowzoom"
    std::u16string medZoom; // "medzoom"
    std::u16string highZoom; // "highzoom"
};

// Two sets of 17 rows, of which rows 0 to 6 have keys ("slow", "standard",
// "fast", "motorcycle", "truck", "bicycle", "walk") and rows 7 to 16 are never
// read or written. The section's name switches between the two section names
// while it loads and saves; load leaves it "speedprofile".
class SpeedProfileSection : public PrefsSection {
public:
    static constexpr int kRows = 17;
    static constexpr int kKeyedRows = 7;

    SpeedProfileSection();
    SpeedProfileSection(const SpeedProfileSection&) = default;

    using PrefsSection::assign;
    // The US rows from "speedprofile_us", then "active profile" and the
    // normal rows from "speedprofile". A row whose text does not parse keeps
    // what was read before the shortage and is not valid.
    void load() override;
    // "active profile" and the normal rows to "speedprofile", then the US
    // rows to "speedprofile_us", each row in its plain formatted form.
    void save() override;
    // The name, both sets, the active profile and the US flag.
    virtual SpeedProfileSection& assign(const SpeedProfileSection& other);
    // "active profile" alone: the rows are never compared or written.
    virtual bool update(const SpeedProfileSection& other);

    // The row at the active index from the set the US flag selects; an index
    // outside the rows gives row 1.
    void getActiveProfile(SpeedProfileRecord& out) const;
    void getProfile(std::int32_t index, SpeedProfileRecord& out) const;

    std::int32_t activeProfile = 1; // "active profile"
    SpeedProfileRecord normal[kRows];
    SpeedProfileRecord us[kRows];
    // Selects the US set; set by the document from the map, never stored.
    bool usFlag = false;
};

// 18 rows of route factors, of which rows 0 to 7 have keys ("slow",
// "standard", "fast", "motorcycle", "truck", "bicycle", "bicycleroad",
// "walk"). The rows are only read: save and update write the active index.
class PreferenceSection : public PrefsSection {
public:
    static constexpr int kRows = 18;
    static constexpr int kKeyedRows = 8;

    PreferenceSection();
    PreferenceSection(const PreferenceSection&) = default;

    using PrefsSection::assign;
    // "active preference", then the keyed rows.
    void load() override;
    void save() override;
    // The name, all rows and the active index.
    virtual PreferenceSection& assign(const PreferenceSection& other);
    virtual bool update(const PreferenceSection& other);

    // The row at the active index; an index outside the rows (the default 18
    // among them) gives row 1, "standard".
    void getActivePreference(RouteFactorRecord& out) const;

    std::int32_t activePreference = 18; // "active preference"
    RouteFactorRecord rows[kRows];
};
