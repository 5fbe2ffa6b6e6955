// What the point-of-interest screens share.
//
// PoiCategoryChoice is the category and subcategory of a search near a
// position or in a city: the category groups of the address search
// (getPoiCategoriesInCity with -1 for all of them, or a city's area id for
// the groups present in that city), matched to a target's POI or chosen by
// the driver from a choice popup. The two screens differ only in the city id
// they pass. A key is "invalid" when it names no category (PoiCategoryKey's
// isValid); the search key of a list is the subcategory when it is valid,
// else the category.
//
// The rest are the small steps every POI search screen takes alike: its
// buttons placed and skinned, "btnShowMap" and "btnSave" as symbols in
// landscape, its labels styled, the start caption by target purpose and the
// wait cursor.
//
// User-interface thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "navlib/searchrecords.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class CBaseView;
class CWinApp;
class IAdressSearch;
class ITarget;
struct DestinationOptions;

class PoiCategoryChoice {
public:
    // What a match against the target left for the two category buttons.
    enum class Match {
        NoGroups, // no POI data: both keys invalid, both buttons disabled
        Category, // a category without a subcategory: the subcategory button disabled
        SubCategory, // the subcategory button enabled
    };

    const PoiCategoryKey& category() const { return m_category; }
    const PoiCategoryKey& subCategory() const { return m_subCategory; }
    // The subcategory when it is valid, else the category.
    const PoiCategoryKey& searchKey() const;

    // The group covering the target's POI kind, searched from the last
    // group, and within it the subcategory covering it, again from the
    // last; without a POI, a kind or a group covering it, the first group
    // and no subcategory.
    Match selectForTarget(IAdressSearch* search, std::uint32_t cityId, ITarget* target);
    // The group choice popup. On OK the chosen group and its first
    // subcategory (an invalid key when it has none) and true; `hasSubs`
    // tells whether the group has subcategories. False when left.
    bool chooseCategory(IAdressSearch* search, std::uint32_t cityId, bool& hasSubs);
    // The subcategories of the chosen group. Without any the subcategory
    // becomes invalid and the result is false; otherwise the choice popup,
    // true when one was chosen (the caller drops the POI).
    bool chooseSubCategory(IAdressSearch* search, std::uint32_t cityId);

    // The category's name, or `none` when it is invalid.
    std::u16string categoryText(const std::u16string& none) const;
    // The subcategory's name, else the category's, else `none`.
    std::u16string subCategoryText(const std::u16string& none) const;

private:
    static std::vector<PoiCategory> groups(IAdressSearch* search, std::uint32_t cityId);

    PoiCategoryKey m_category;
    PoiCategoryKey m_subCategory;
};

// Whether `key` takes in POIs of `kind` (a POI's class; -1 for none).
bool poiKeyCovers(const PoiCategoryKey& key, std::int32_t kind);
// The index of the last of `categories` that takes in `kind`, or -1.
int lastPoiCategoryCovering(const std::vector<PoiCategory>& categories, std::int32_t kind);

// A choice popup (no parent, the popups' template) over the names of
// `keys`, the first key equal to `current` selected (else the first entry);
// the chosen index, or -1 when it was left.
int choosePoiKey(const std::vector<const PoiCategoryKey*>& keys, const PoiCategoryKey& current);

// The category buttons after a match: both disabled without groups, the
// subcategory button enabled only for SubCategory.
void showCategoryMatch(PoiCategoryChoice::Match match, CLinkedButton& category, CLinkedButton& subCategory);

// String `id` of the language library, at most 255 characters.
std::u16string poiString(HMODULE library, UINT id);

// Each of the view's controls: its layout, skin with redraw, the skin's
// button alpha, the landscape symbols of the two action buttons, and its
// entry among the view's buttons.
void setUpPoiButtons(CBaseView& view, const std::u16string& layoutFile, CLinkedButton* showMap = nullptr,
    CLinkedButton* save = nullptr);
// In landscape the skin's symbol font, no indent and centred single-line
// text, since the captions are then single symbol characters.
void applyPoiSymbolFont(CLinkedButton& button);
// The labels' layout (when `layoutFile` is given), colour and bold font.
void stylePoiLabels(std::initializer_list<CLayoutLabel*> labels, const std::u16string& layoutFile = {});
// The labels' captions, each area invalidated in `view`.
void setPoiLabelTexts(
    CBaseView& view, HMODULE library, std::initializer_list<std::pair<CLayoutLabel*, UINT>> labels);
// "btnShowMap" and "btnSave" captions: strings 29 and 30, or "n" and "S".
void setPoiActionTexts(HMODULE library, CLinkedButton& showMap, CLinkedButton& save);
// The start caption's string by target purpose: 0 → 22, 1 → 21, 2 → 20,
// 3 → 23, and 4 → 253 where `mapPoint` allows it; any other purpose is
// stored back as 0 and gives 22.
UINT poiStartCaption(std::int32_t& purpose, bool mapPoint);
// The destination actions of the searches in the whole map and in a city:
// no completeness test (the actions are enabled only when there is
// something to act on), show map without the wait cursor and with map
// purpose 0 (the map's Back leads to the map menu), the recent target added
// before the route options.
DestinationOptions poiSearchActionOptions();

// The application's wait cursor for its scope.
class PoiWaitCursor {
public:
    PoiWaitCursor();
    ~PoiWaitCursor();
    PoiWaitCursor(const PoiWaitCursor&) = delete;
    PoiWaitCursor& operator=(const PoiWaitCursor&) = delete;

private:
    CWinApp* m_app;
};
