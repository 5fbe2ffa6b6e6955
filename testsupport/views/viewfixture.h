// The base of the views' tests: the navigation program started in-process on
// a copy of the demo device (ShellFixture), with the views built so far
// registered under their roles and the shell's recording stub views for the
// others, so a test can see which screen the frame was asked for.
//
//   testsupport::ViewFixture views(testsupport::ShellScreen::Portrait);
//   ASSERT_TRUE(views.ok()) << views.error();
//   views.registerTestViews = [] { registerViewClass(ViewRole::Target, ...); };
//   ASSERT_TRUE(views.start());
//   views.pressKey(u"Down");
//   views.tapButton(u"back");
//   views.screenshot("walk");
//   views.close();
//
// The main menu's start notice is answered Yes unless a test clears
// acceptNotice. The core is a FakeNavLibCore whose targets are FakeTargets and whose
// routing is the fixture's FakeRouting. Header-only, like the shell's
// fixture: screenshot() saves under <TREKKO_SCREENSHOT_DIR>/views.
#pragma once

#include "app/mainframe.h"
#include "controls/msgboxmin.h"
#include "controls/simplepopup.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/app/stubviews.h"
#include "testsupport/navlib/faketarget.h"
#include "views/baseview.h"
#include "views/mainmenuview.h"
#include "views/viewclasses.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace testsupport {

class ViewFixture : public ShellFixture {
public:
    explicit ViewFixture(ShellScreen screen = ShellScreen::Portrait)
        : ShellFixture(screen)
    {
        registerViews = [this] {
            registerStubViews();
            registerViewClasses();
            if (registerTestViews)
                registerTestViews();
            // The main menu's first display asks for the notice.
            if (acceptNotice && viewClassFor(ViewRole::MainMenu) == RUNTIME_CLASS(CMainMenuView))
                answerMsgBox(IDYES);
        };
        makeTarget = [] {
            return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(new FakeTarget));
        };
    }

    // Registers a test's own view classes after the built ones (so it may
    // replace them).
    std::function<void()> registerTestViews;
    // The main menu's start notice is answered Yes (after the box answers a
    // test queued before start()); a test that answers it itself clears this
    // before start().
    bool acceptNotice = true;

    // The frame's active view as T, or null.
    template <class T> T* activeView()
    {
        CMainFrame* f = frame();
        return f ? dynamic_cast<T*>(f->GetActiveView()) : nullptr;
    }

    // Taps the middle of the active view's button registered under `key`;
    // false when there is none.
    bool tapButton(const std::u16string& key)
    {
        const CBaseView* view = activeView<CBaseView>();
        const CLinkedButton* button = view ? view->findButton(key) : nullptr;
        if (!button || !button->m_hWnd)
            return false;
        const RECT r = UiDriver::windowRect(button->m_hWnd);
        driver().tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return true;
    }

    // Presses the hardware key of that name in "HardwareKeys" ("Up",
    // "Louder", "Destination", …); the arrow keys and Return fall back to
    // their own codes. False for an unknown name.
    bool pressKey(const std::u16string& name)
    {
        CMainFrame* f = frame();
        if (!f)
            return false;
        int code = -1;
        const auto& keys = f->hardwareKeys().keys;
        if (const auto found = keys.find(name); found != keys.end())
            code = found->second;
        if (code < 0) {
            static const std::map<std::u16string, int> fixed { { u"Up", 38 }, { u"Down", 40 },
                { u"Left", 37 }, { u"Right", 39 }, { u"Return", 13 } };
            const auto found = fixed.find(name);
            if (found == fixed.end())
                return false;
            code = found->second;
        }
        driver().key(static_cast<UINT>(code));
        return true;
    }

    // The next message box of the program's own kind ends with `answer`
    // (IDOK, IDYES, IDNO, …); its text is kept in lastBoxText.
    void answerMsgBox(int answer)
    {
        driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [this, answer] {
            if (auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal()))
                lastBoxText = box->message();
            driver().endModal(answer);
        } });
    }
    // The next popup of that template ends with `result` (IDOK, IDCANCEL).
    void answerPopup(UINT templateId, int result)
    {
        driver().onModal(templateId, { [this, result] { driver().endModal(result); } });
    }
    std::u16string lastBoxText;

    // The next choice popup (the simple popup or one built on it) chooses the
    // entry of that text, or of that id, and ends with OK as a tap on it
    // would; an entry it does not hold leaves the selection as it is.
    void answerChoice(const std::u16string& text)
    {
        driver().onModal(RUNTIME_CLASS(CSimplePopup), { [text] {
            if (auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal())) {
                popup->selectByText(text);
                popup->onOk();
            }
        } });
    }
    void answerChoiceById(int id)
    {
        driver().onModal(RUNTIME_CLASS(CSimplePopup), { [id] {
            if (auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal())) {
                popup->selectById(id);
                popup->onOk();
            }
        } });
    }

    // Sets `key` of `section` in the device's "prefs.ini"; call before
    // start(). A missing section or key is added.
    bool setPref(const std::string& section, const std::string& key, const std::string& value)
    {
        const std::u16string prefs = u"\\My Flash Disk\\prefs.ini";
        std::string text = root().root().readFile(prefs).value_or("");
        const std::string header = "[" + section + "]";
        std::size_t at = text.find(header);
        if (at == std::string::npos) {
            if (!text.empty() && text.back() != '\n')
                text += "\r\n";
            text += header + "\r\n" + key + "=" + value + "\r\n";
            return root().root().writeFile(prefs, text);
        }
        const std::size_t bodyStart = text.find('\n', at);
        const std::size_t bodyEnd
            = bodyStart == std::string::npos ? text.size() : text.find("\n[", bodyStart);
        const std::size_t end = bodyEnd == std::string::npos ? text.size() : bodyEnd + 1;
        for (std::size_t line = bodyStart == std::string::npos ? text.size() : bodyStart + 1; line < end;) {
            const std::size_t lineEnd = std::min(text.find('\n', line), end);
            const std::string_view current(text.data() + line, lineEnd - line);
            const std::size_t eq = current.find('=');
            if (eq != std::string_view::npos) {
                std::string_view name = current.substr(0, eq);
                while (!name.empty() && name.back() == ' ')
                    name.remove_suffix(1);
                if (name == key) {
                    std::size_t stop = lineEnd;
                    if (stop > line && text[stop - 1] == '\r')
                        --stop;
                    text.replace(line, stop - line, key + "=" + value);
                    return root().root().writeFile(prefs, text);
                }
            }
            line = lineEnd + 1;
        }
        const std::size_t insertAt = bodyStart == std::string::npos ? text.size() : bodyStart + 1;
        text.insert(insertAt, key + "=" + value + "\r\n");
        return root().root().writeFile(prefs, text);
    }

#ifdef TREKKO_SCREENSHOT_DIR
    // Saves the screen as <screenshots>/views/<name>-portrait.png (or
    // -landscape.png); the path, or empty when it could not be saved.
    std::string screenshot(const std::string& name) const
    {
        const std::filesystem::path folder = std::filesystem::path(TREKKO_SCREENSHOT_DIR) / "views";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string path = (folder / (name + "-" + screenName() + ".png")).string();
        return UiDriver::screenshot(path) ? path : std::string();
    }
#endif
};

} // namespace testsupport
