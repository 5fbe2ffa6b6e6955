// The settings screen in the program started on the demo device: a fixture
// that opens it the way the main menu does, reads what its pages show and
// what "prefs.ini" holds on disk.
#pragma once

#include "controls/simplepopup.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/views/viewfixture.h"
#include "views/preferencesview.h"
#include "views/prefpanels/homepanels.h"
#include "views/prefpanels/listpanels.h"
#include "views/prefpanels/togglepanels.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Starts the program on the settings screen and names it `view`.
#define OPEN_PREFERENCES(views, view)                                                                        \
    ASSERT_TRUE((views).ok()) << (views).error();                                                            \
    CPreferencesView* view = (views).open();                                                                 \
    ASSERT_NE(view, nullptr)

namespace {

// What a choice popup held when it opened: its title, its entries' texts in
// list order and the selected one.
struct PrefsListSeen {
    bool opened = false;
    std::u16string title;
    std::vector<std::u16string> texts;
    int selection = -1;
};

class PreferencesViews : public testsupport::ViewFixture {
public:
    explicit PreferencesViews(testsupport::ShellScreen screen = testsupport::ShellScreen::Portrait)
        : ViewFixture(screen)
    {
    }

    static constexpr const char16_t* kPrefsFile = u"\\My Flash Disk\\prefs.ini";

    // Starts the program (when it is not running) and shows the settings
    // screen; null on failure.
    CPreferencesView* open()
    {
        if (!frame()) {
            if (!ok() || !start())
                return nullptr;
            driver().runUntilIdle();
        }
        if (!frame() || !frame()->switchToPreferencesView(true))
            return nullptr;
        driver().runUntilIdle();
        return activeView<CPreferencesView>();
    }

    std::string prefsOnDisk() { return root().root().readFile(kPrefsFile).value_or(""); }

    // The keys and values of `section` of "prefs.ini" on disk, blanks
    // around "=" dropped (the store writes "key = value").
    std::map<std::string, std::string> sectionOnDisk(const std::string& section)
    {
        std::map<std::string, std::string> values;
        const std::string text = prefsOnDisk();
        const std::size_t at = text.find("[" + section + "]");
        if (at == std::string::npos)
            return values;
        std::size_t line = text.find('\n', at);
        while (line != std::string::npos && line + 1 < text.size() && text[line + 1] != '[') {
            const std::size_t end = text.find('\n', line + 1);
            std::string current
                = text.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
            if (!current.empty() && current.back() == '\r')
                current.pop_back();
            const std::size_t eq = current.find('=');
            if (eq != std::string::npos) {
                std::string key = current.substr(0, eq);
                std::string value = current.substr(eq + 1);
                while (!key.empty() && key.back() == ' ')
                    key.pop_back();
                while (!value.empty() && value.front() == ' ')
                    value.erase(value.begin());
                values[key] = value;
            }
            line = end;
        }
        return values;
    }
    // The value of `key` in `section` on disk; "<none>" when there is none.
    std::string prefOnDisk(const std::string& section, const std::string& key)
    {
        const auto values = sectionOnDisk(section);
        const auto found = values.find(key);
        return found == values.end() ? "<none>" : found->second;
    }

    // Presses a button of the page on screen (or of the view) by its key.
    bool press(const std::u16string& key)
    {
        if (!tapButton(key))
            return false;
        driver().runUntilIdle();
        return true;
    }

    // Shows page `index` and waits.
    void show(CPreferencesView& view, int index)
    {
        view.showPage(index);
        driver().runUntilIdle();
    }

    // The index of the page of that class.
    template <class T> static int indexOf(const CPreferencesView& view)
    {
        for (std::size_t i = 0; i < view.pages().size(); ++i)
            if (dynamic_cast<T*>(view.pages()[i].get()))
                return static_cast<int>(i);
        return -1;
    }

    static std::u16string caption(const CWnd& button)
    {
        if (!button.m_hWnd)
            return u"<no window>";
        WCHAR text[64] {};
        const int length = ::GetWindowTextW(button.m_hWnd, text, 64);
        return std::u16string(text, static_cast<std::size_t>(length > 0 ? length : 0));
    }
    std::u16string caption(const CBaseView& view, const std::u16string& key)
    {
        const CLinkedButton* button = view.findButton(key);
        return button ? caption(*button) : u"<none>";
    }
    static bool enabled(const CBaseView& view, const std::u16string& key)
    {
        const CLinkedButton* button = view.findButton(key);
        return button && button->m_hWnd && ::IsWindowEnabled(button->m_hWnd);
    }

    // The next choice popup is read and closed with `result`.
    void readNextList(PrefsListSeen& seen, int result = IDCANCEL)
    {
        driver().onModal(RUNTIME_CLASS(CSimplePopup), { [this, &seen, result] {
            if (auto* popup = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal())) {
                seen.opened = true;
                seen.title = popup->title();
                for (int i = 0; i < popup->entryCount(); ++i)
                    seen.texts.push_back(popup->entry(i)->text);
                seen.selection = popup->selection();
            }
            driver().endModal(result);
        } });
    }

    // The screen taken away and shown again, as the frame does.
    void reactivate(CPreferencesView& view)
    {
        view.activate(false);
        view.activate(true);
        driver().runUntilIdle();
    }
};

// A point of the demo town with a street and a house number.
inline zeb::IntfPtr<ITarget> prefsStreetPoint(const std::u16string& street, const std::u16string& number)
{
    auto* target = new FakeTarget;
    target->hasCountryPart = true;
    target->countryCode = 17;
    target->cityId = 1;
    target->cityName = u"Mühlenau";
    target->cityCode = u"74101";
    target->streetId = 10;
    target->streetName = street;
    target->houseNumberText = number;
    return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(target));
}

} // namespace
