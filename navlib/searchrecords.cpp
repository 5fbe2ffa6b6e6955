/*
 * Clears a search result and compares house-number entries and category keys; each function works
 * on its operands alone.
 */
#include "navlib/searchrecords.h"

#include "platform/text/wtext.h"

void AddressRecord::clear()
{
    id = kNoId;
    elementId = kNoId;
    areaId = kNoId;
    distance = 0;
    name.clear();
    groupName.clear();
    crossName.clear();
    postalCode.clear();
    areaName1.clear();
    areaName2.clear();
    areaName3.clear();
    areaName8.clear();
    areaName10.clear();
}

bool SearchEntry::operator<(const SearchEntry& other) const
{
    // Compared as numbers, 9 sorts before 10, where the texts would put 10 first.
    const LONG mine = wcstol(text.c_str(), nullptr, 10);
    const LONG theirs = wcstol(other.text.c_str(), nullptr, 10);
    if (mine != theirs)
        return mine < theirs;
    if (text != other.text)
        return false;
    return name < other.name;
}

// A range counts only with both ends set: 300 to -1 without classes is not valid.
bool PoiCategoryKey::isValid() const { return !classes.empty() || (classFrom != -1 && classTo != -1); }

bool PoiCategoryKey::operator==(const PoiCategoryKey& other) const
{
    if (!classes.empty())
        return classes == other.classes && name == other.name;
    return classFrom == other.classFrom && classTo == other.classTo && name == other.name;
}
