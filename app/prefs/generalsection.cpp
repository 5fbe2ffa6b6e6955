/*
 * Moves twelve settings between memory and the preference store. load fills the members from their
 * keys, save writes them all back, and update writes those in which an edited copy differs. Reads
 * and writes go through the base class under the section's own name and file path, so the section
 * has to be attached before load if stored values are to be seen.
 */
#include "app/prefs/generalsection.h"

// The two target lines start as empty texts here and become kNoTarget when load finds no stored
// value, so a save before load would store empty lines.
GeneralSection::GeneralSection()
    : PrefsSection(u"Trekko")
    , skinPath(u"\\Programme\\Quorvel\\Pathvane 4\\Skins")
    , lastVisibleArea(kNoArea)
{
}

void GeneralSection::load()
{
    homeTarget = getString(u"hometarget", kNoTarget);
    lastTarget = getString(u"lasttarget", kNoTarget);
    lastVisibleArea = getString(u"LastVisibleArea", kNoArea);
    skinPath = getString(u"skinpath", u"\\Programme\\Quorvel\\Pathvane4\\Skins");
    favoritesPath = getString(u"favoritespath", u"");
    helpFile = getString(u"HelpFile", u"");
    useSipPanel = getBool(u"usesippanel", true);
    logSpeechResult = getBool(u"logspeechresult", false);
    dvpMode = getBool(u"dvpmode", false);
    lastMapAction = getInt(u"mapactionstate", 0);
    noticeForUpdate = getBool(u"NoticeForUpdate", true);
    disableObexIr = getBool(u"DisableObexIr", true);
}

void GeneralSection::save()
{
    setString(u"hometarget", homeTarget);
    setString(u"lasttarget", lastTarget);
    setString(u"skinpath", skinPath);
    setString(u"favoritespath", favoritesPath);
    setString(u"LastVisibleArea", lastVisibleArea);
    setString(u"HelpFile", helpFile);
    setBool(u"usesippanel", useSipPanel);
    setBool(u"logspeechresult", logSpeechResult);
    setBool(u"dvpmode", dvpMode);
    setInt(u"mapactionstate", lastMapAction);
    setBool(u"NoticeForUpdate", noticeForUpdate);
    setBool(u"DisableObexIr", disableObexIr);
}

// The file path is left out, so a later save still goes to this section's own file. An argument
// typed as PrefsSection selects the base overload instead, which takes the name and path but none
// of these values.
GeneralSection& GeneralSection::assign(const GeneralSection& other)
{
    m_name = other.m_name;
    homeTarget = other.homeTarget;
    lastTarget = other.lastTarget;
    skinPath = other.skinPath;
    lastVisibleArea = other.lastVisibleArea;
    favoritesPath = other.favoritesPath;
    helpFile = other.helpFile;
    useSipPanel = other.useSipPanel;
    logSpeechResult = other.logSpeechResult;
    dvpMode = other.dvpMode;
    lastMapAction = other.lastMapAction;
    noticeForUpdate = other.noticeForUpdate;
    disableObexIr = other.disableObexIr;
    return *this;
}

bool GeneralSection::update(const GeneralSection& other)
{
    bool changed = false;
    // With |= each call on the right runs even when changed is already true; a short-circuiting ||
    // would skip the remaining keys after the first difference.
    changed |= updateString(u"hometarget", homeTarget, other.homeTarget);
    changed |= updateString(u"lasttarget", lastTarget, other.lastTarget);
    changed |= updateString(u"skinpath", skinPath, other.skinPath);
    changed |= updateString(u"favoritespath", favoritesPath, other.favoritesPath);
    changed |= updateString(u"LastVisibleArea", lastVisibleArea, other.lastVisibleArea);
    changed |= updateString(u"HelpFile", helpFile, other.helpFile);
    changed |= updateBool(u"usesippanel", useSipPanel, other.useSipPanel);
    changed |= updateBool(u"logspeechresult", logSpeechResult, other.logSpeechResult);
    changed |= updateBool(u"dvpmode", dvpMode, other.dvpMode);
    changed |= updateInt(u"mapactionstate", lastMapAction, other.lastMapAction);
    changed |= updateBool(u"NoticeForUpdate", noticeForUpdate, other.noticeForUpdate);
    changed |= updateBool(u"DisableObexIr", disableObexIr, other.disableObexIr);
    return changed;
}

void GeneralSection::setMapActionState(int state)
{
    lastMapAction = state;
    setInt(u"mapactionstate", state);
}
