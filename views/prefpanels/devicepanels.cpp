#include "views/prefpanels/devicepanels.h"

#include "views/resource.h"

EmptyPanel::EmptyPanel(const std::u16string& layoutFileName, CPreferencesView* view, UINT titleString,
    const char16_t* fixedTitle)
    : PreferencePanel(layoutFileName, view)
    , m_titleString(titleString)
    , m_fixedTitle(fixedTitle)
{
    if (m_fixedTitle)
        m_title = m_fixedTitle;
}

void EmptyPanel::loadTexts(HMODULE module)
{
    m_module = module;
    m_title = m_fixedTitle ? std::u16string(m_fixedTitle) : loadText(m_titleString);
}

VolumePanel::VolumePanel(CPreferencesView* view)
    : EmptyPanel(kLayoutFileName, view, IDS_PAGE_VOLUME)
{
}

BrightnessPanel::BrightnessPanel(CPreferencesView* view)
    : EmptyPanel(kLayoutFileName, view, IDS_PAGE_BRIGHTNESS)
{
}

CalibrationPanel::CalibrationPanel(CPreferencesView* view)
    : EmptyPanel(kLayoutFileName, view, IDS_PAGE_CALIBRATION)
{
}

TimeZonePanel::TimeZonePanel(CPreferencesView* view)
    : EmptyPanel(kLayoutFileName, view, IDS_PAGE_TIMEZONE)
{
}

DeveloperPanel::DeveloperPanel(CPreferencesView* view)
    : EmptyPanel(kLayoutFileName, view, 0, u"developer")
{
}
