// Two small screens on the view base for its tests: "TestViewA" stands in for
// the main menu (three buttons in a column under the shared controls) and
// "TestViewB" for the destination menu (one button). Their buttons are placed
// and linked in code, so no layout file of their own is needed.
#pragma once

#include "app/viewregistry.h"
#include "controls/sharedcontrols.h"
#include "controls/skin.h"
#include "controls/viewskin.h"
#include "platform/mfc/winctl.h"
#include "testsupport/views/viewfixture.h"
#include "views/baseview.h"
#include "views/resource.h"

#include <memory>
#include <vector>

namespace {

// The two test screens' own form: a plain one, without the buttons of the
// built screens' templates.
inline constexpr UINT kTestFormId = 9001;

inline void registerTestForm()
{
    platform::mfc::DialogTemplate form;
    form.style = WS_CHILD;
    form.cx = 160;
    form.cy = 212;
    platform::mfc::registerDialog(static_cast<WORD>(kTestFormId), form);
}

class TestViewBase : public CBaseView {
public:
    explicit TestViewBase(UINT templateId)
        : CBaseView(templateId)
    {
    }
    std::vector<std::unique_ptr<CLinkedButton>> own;

    CLinkedButton& button(std::size_t i) { return *own.at(i); }

protected:
    // A button of this view: registered, skinned and translucent, in a column
    // under the shared row.
    CLinkedButton& addButton(const char16_t* key, const char16_t* caption, int row)
    {
        own.push_back(std::make_unique<CLinkedButton>(key));
        CLinkedButton& b = *own.back();
        const RECT r { 20, 40 + row * 44, 220, 76 + row * 44 };
        b.Create(caption, WS_CHILD | WS_VISIBLE, r, this, static_cast<UINT>(1000 + row));
        b.applySkin(FALSE);
        CSkin* skin = viewSkin();
        b.setAlpha(skin ? skin->btnAlphaNormal : 1.0f, FALSE);
        addControl(&b);
        registerButton(&b);
        return b;
    }
};

class TestViewA : public TestViewBase {
    DECLARE_DYNCREATE(TestViewA)
public:
    TestViewA()
        : TestViewBase(kTestFormId)
    {
    }
    void OnInitialUpdate() override
    {
        CBaseView::OnInitialUpdate();
        CLinkedButton& one = addButton(u"one", u"One", 0);
        CLinkedButton& two = addButton(u"two", u"Two", 1);
        CLinkedButton& three = addButton(u"three", u"Three", 2);
        SharedControls::gps().setNeighbour(u"one", CLinkedButton::kBelow);
        one.setNeighbour(u"gps", CLinkedButton::kAbove);
        one.setNeighbour(u"two", CLinkedButton::kBelow);
        one.setNeighbour(u"gps", CLinkedButton::kRight);
        two.setNeighbour(u"one", CLinkedButton::kAbove);
        two.setNeighbour(u"three", CLinkedButton::kBelow);
        three.setNeighbour(u"two", CLinkedButton::kAbove);
    }
};
IMPLEMENT_DYNCREATE(TestViewA, CBaseView)

class TestViewB : public TestViewBase {
    DECLARE_DYNCREATE(TestViewB)
public:
    TestViewB()
        : TestViewBase(kTestFormId)
    {
    }
    void OnInitialUpdate() override
    {
        CBaseView::OnInitialUpdate();
        CLinkedButton& b1 = addButton(u"b1", u"B", 0);
        b1.setNeighbour(u"back", CLinkedButton::kAbove);
        SharedControls::gps().setNeighbour(u"b1", CLinkedButton::kBelow);
    }
};
IMPLEMENT_DYNCREATE(TestViewB, CBaseView)

// A fixture whose main menu is TestViewA and destination menu TestViewB.
class TestViews : public testsupport::ViewFixture {
public:
    explicit TestViews(testsupport::ShellScreen screen = testsupport::ShellScreen::Portrait)
        : ViewFixture(screen)
    {
        registerTestViews = [] {
            registerTestForm();
            registerViewClass(ViewRole::MainMenu, RUNTIME_CLASS(TestViewA));
            registerViewClass(ViewRole::Target, RUNTIME_CLASS(TestViewB));
        };
    }
    TestViewA* a() { return activeView<TestViewA>(); }
};

} // namespace
