#include "views/poicategories.h"

#include "app/shellservices.h"
#include "controls/popupdialog.h"
#include "controls/simplepopup.h"
#include "controls/skin.h"
#include "controls/viewskin.h"
#include "navlib/iadresssearch.h"
#include "navlib/itarget.h"
#include "platform/modules/modules.h"
#include "views/baseview.h"
#include "views/destinationactions.h"
#include "views/resource.h"

namespace {

// The symbol captions of "btnShowMap" and "btnSave", centred.
constexpr UINT kPoiSymbolFormat = DT_CENTER | DT_SINGLELINE | DT_NOPREFIX;

} // namespace

bool poiKeyCovers(const PoiCategoryKey& key, std::int32_t kind)
{
    return kind >= 0 && key.classes.count(static_cast<std::uint32_t>(kind)) != 0;
}

int lastPoiCategoryCovering(const std::vector<PoiCategory>& categories, std::int32_t kind)
{
    for (std::size_t i = categories.size(); i-- > 0;)
        if (poiKeyCovers(categories[i].key, kind))
            return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------------------
// The category choice

const PoiCategoryKey& PoiCategoryChoice::searchKey() const
{
    return m_subCategory.isValid() ? m_subCategory : m_category;
}

std::vector<PoiCategory> PoiCategoryChoice::groups(IAdressSearch* search, std::uint32_t cityId)
{
    std::vector<PoiCategory> out;
    if (search && !search->getPoiCategoriesInCity(out, cityId))
        out.clear();
    return out;
}

PoiCategoryChoice::Match PoiCategoryChoice::selectForTarget(
    IAdressSearch* search, std::uint32_t cityId, ITarget* target)
{
    const std::vector<PoiCategory> all = groups(search, cityId);
    m_subCategory = PoiCategoryKey();
    if (all.empty()) {
        m_category = PoiCategoryKey();
        return Match::NoGroups;
    }
    const std::int32_t kind = target && target->hasObject() ? target->getObjectKind() : -1;
    const int covering = lastPoiCategoryCovering(all, kind);
    if (covering >= 0) {
        const PoiCategory& group = all[static_cast<std::size_t>(covering)];
        m_category = group.key;
        for (auto sub = group.subCategories.rbegin(); sub != group.subCategories.rend(); ++sub) {
            if (poiKeyCovers(*sub, kind)) {
                m_subCategory = *sub;
                return Match::SubCategory;
            }
        }
        return Match::Category;
    }
    m_category = all.front().key;
    return Match::Category;
}

bool PoiCategoryChoice::chooseCategory(IAdressSearch* search, std::uint32_t cityId, bool& hasSubs)
{
    const std::vector<PoiCategory> all = groups(search, cityId);
    std::vector<const PoiCategoryKey*> keys;
    for (const PoiCategory& group : all)
        keys.push_back(&group.key);
    const int chosen = choosePoiKey(keys, m_category);
    if (chosen < 0)
        return false;
    const PoiCategory& group = all[static_cast<std::size_t>(chosen)];
    m_category = group.key;
    m_subCategory = group.subCategories.empty() ? PoiCategoryKey() : group.subCategories.front();
    hasSubs = !group.subCategories.empty();
    return true;
}

bool PoiCategoryChoice::chooseSubCategory(IAdressSearch* search, std::uint32_t cityId)
{
    if (!m_category.isValid())
        return false;
    const std::vector<PoiCategory> all = groups(search, cityId);
    const PoiCategory* group = nullptr;
    for (const PoiCategory& candidate : all) {
        if (candidate.key == m_category) {
            group = &candidate;
            break;
        }
    }
    if (!group || group->subCategories.empty()) {
        m_subCategory = PoiCategoryKey();
        return false;
    }
    std::vector<const PoiCategoryKey*> keys;
    for (const PoiCategoryKey& sub : group->subCategories)
        keys.push_back(&sub);
    const int chosen = choosePoiKey(keys, m_subCategory);
    if (chosen < 0)
        return false;
    m_subCategory = group->subCategories[static_cast<std::size_t>(chosen)];
    return true;
}

std::u16string PoiCategoryChoice::categoryText(const std::u16string& none) const
{
    return m_category.isValid() ? m_category.name : none;
}

std::u16string PoiCategoryChoice::subCategoryText(const std::u16string& none) const
{
    if (m_subCategory.isValid())
        return m_subCategory.name;
    return categoryText(none);
}

int choosePoiKey(const std::vector<const PoiCategoryKey*>& keys, const PoiCategoryKey& current)
{
    CSimplePopup popup(nullptr, kPopupTemplateId);
    int selected = -1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto* entry = new ListEntry(keys[i]->name, keys[i]->name);
        entry->id = static_cast<int>(i);
        popup.addEntry(entry);
        if (selected < 0 && *keys[i] == current)
            selected = static_cast<int>(i);
    }
    popup.setSelection(selected < 0 ? 0 : selected);
    if (popup.DoModal() != IDOK || !popup.getResult())
        return -1;
    const int chosen = popup.getResult()->id;
    return chosen >= 0 && static_cast<std::size_t>(chosen) < keys.size() ? chosen : -1;
}

void showCategoryMatch(PoiCategoryChoice::Match match, CLinkedButton& category, CLinkedButton& subCategory)
{
    if (match == PoiCategoryChoice::Match::NoGroups && category.m_hWnd)
        category.EnableWindow(FALSE);
    if (subCategory.m_hWnd)
        subCategory.EnableWindow(match == PoiCategoryChoice::Match::SubCategory);
}

// ---------------------------------------------------------------------------
// The screens' common steps

std::u16string poiString(HMODULE library, UINT id)
{
    if (!library)
        return {};
    WCHAR buffer[256] {};
    const int length = LoadStringW(library, id, buffer, 256);
    return std::u16string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void applyPoiSymbolFont(CLinkedButton& button)
{
    if (!landscapeFlag())
        return;
    if (CSkin* skin = viewSkin())
        button.setFont(skin->symbolsNormalFont());
    button.setTextIndent(0);
    button.setTextFormat(kPoiSymbolFormat);
}

void setUpPoiButtons(
    CBaseView& view, const std::u16string& layoutFile, CLinkedButton* showMap, CLinkedButton* save)
{
    CSkin* skin = viewSkin();
    const float alpha = skin ? skin->btnAlphaNormal : 1.0f;
    for (CSkinButtonWnd* control : view.controls()) {
        auto* button = static_cast<CLinkedButton*>(control);
        button->loadLayout(layoutFile.c_str());
        button->applySkin(TRUE);
        button->setAlpha(alpha, FALSE);
        if (button == showMap || button == save)
            applyPoiSymbolFont(*button);
        view.registerButton(button);
    }
}

void stylePoiLabels(std::initializer_list<CLayoutLabel*> labels, const std::u16string& layoutFile)
{
    CSkin* skin = viewSkin();
    for (CLayoutLabel* label : labels) {
        if (!layoutFile.empty())
            label->loadLayout(layoutFile.c_str());
        if (skin) {
            label->setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
            label->setFont(skin->normalBoldFont());
        }
    }
}

void setPoiLabelTexts(
    CBaseView& view, HMODULE library, std::initializer_list<std::pair<CLayoutLabel*, UINT>> labels)
{
    for (const auto& [label, id] : labels) {
        label->assignText(poiString(library, id));
        if (view.m_hWnd)
            view.InvalidateRect(&label->rect(), TRUE);
    }
}

void setPoiActionTexts(HMODULE library, CLinkedButton& showMap, CLinkedButton& save)
{
    const bool landscape = landscapeFlag();
    if (showMap.m_hWnd)
        showMap.SetWindowText(landscape ? u"n" : poiString(library, IDS_SHOW_MAP).c_str());
    if (save.m_hWnd)
        save.SetWindowText(landscape ? u"S" : poiString(library, IDS_SAVE_TARGET).c_str());
}

UINT poiStartCaption(std::int32_t& purpose, bool mapPoint)
{
    static constexpr UINT kStartTexts[]
        = { IDS_START_NAVIGATION, IDS_START_ROUTE_POINT, IDS_START_HOME, IDS_START_NOW, IDS_START_MAP_POINT };
    const std::int32_t last = mapPoint ? 4 : 3;
    if (purpose < 0 || purpose > last)
        purpose = 0;
    return kStartTexts[purpose];
}

PoiWaitCursor::PoiWaitCursor()
    : m_app(AfxGetApp())
{
    if (m_app)
        m_app->BeginWaitCursor();
}

PoiWaitCursor::~PoiWaitCursor()
{
    if (m_app)
        m_app->EndWaitCursor();
}

DestinationOptions poiSearchActionOptions()
{
    DestinationOptions options;
    options.showMapWaitCursor = false;
    options.showMapPurpose = 0;
    options.recentTargetBeforeOptions = true;
    return options;
}
