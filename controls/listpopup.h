// The search list of the destination entry: an edit popup whose list the
// navigation core's address and point-of-interest search fills with the
// results for the typed text. The owner sets the kind and its parameters,
// runs it modally and on IDOK reads the chosen entry's text, text3 and id:
//
//   kind  searches                               text3        id
//   1     cities by name, or by postal code      postal code  city id
//   2     streets of the target's city            -            element id
//   3     points of interest in the target's city -            element id
//   4     points of interest in the whole map     -            element id
//   5     points of interest around a position    -            element id
//   6     house numbers of the target's street    house number molecule id
//
// Kind 1 searches postal codes when the text holds a digit and the target
// has a country. Kinds 3 to 5 search at once with the empty text. OK
// searches and shows the first ten results; moving the selection to within
// the lower rows of the list's end fetches ten more; a second OK chooses.
// The centre row shows the entry's further names (text2) on several lines.
// A search that finds nothing leaves the list empty and the focus in the
// text field, and OK again searches again.
//
// User-interface thread only; the search runs on it under the wait cursor.
#pragma once

#include "controls/editpopup.h"
#include "foundation/intfptr.h"
#include "navlib/searchrecords.h"

#include <string>

class IAdressSearch;
class ITarget;

class CListPopup : public CEditPopup {
    DECLARE_DYNAMIC(CListPopup)
public:
    static constexpr int kCities = 1;
    static constexpr int kStreets = 2;
    static constexpr int kPoisInCity = 3;
    static constexpr int kPoisInCountry = 4;
    static constexpr int kPoisNear = 5;
    static constexpr int kHouseNumbers = 6;
    // The distance text of kind 5: a format with one text, the distance.
    static constexpr UINT kDistanceFormatString = 146;

    CListPopup(const zeb::IntfPtr<IAdressSearch>& search, const zeb::IntfPtr<ITarget>& target,
        IGeneralSettings* general, CWnd* parent);
    ~CListPopup() override;

    void setSearchKind(int kind) { m_searchKind = kind; }
    int searchKind() const { return m_searchKind; }
    // The point-of-interest category of kinds 3 to 5.
    void setSearchKey(const PoiCategoryKey& key) { m_categoryKey = key; }
    // The centre (map coordinates) and radius of kind 5.
    void setSearchCentre(float x, float y)
    {
        m_centreX = x;
        m_centreY = y;
    }
    void setRadius(int radius) { m_radius = radius; }
    // Kind 2 lists street names (street groups) instead of street elements.
    void setStreetNames(bool on) { m_streetNames = on; }
    const std::u16string& distanceFormat() const { return m_distanceFormat; }

    void moveSelection(int delta) override;
    // Searches for the typed text and shows the first page of results.
    void filter() override;

protected:
    BOOL OnInitDialog() override;

private:
    // Appends at most `count` further results of the running search; true
    // when at least one was added.
    bool loadPage(int count);
    // One result of the running search as a new entry, or null at its end.
    ListEntry* nextEntry();
    bool startSearch(const std::u16string& text);

    int m_searchKind = kCities;
    zeb::IntfPtr<IAdressSearch> m_search;
    zeb::IntfPtr<ITarget> m_target;
    PoiCategoryKey m_categoryKey;
    float m_centreX = 0;
    float m_centreY = 0;
    int m_radius = 0;
    bool m_streetNames = false;
    std::u16string m_distanceFormat;
};
