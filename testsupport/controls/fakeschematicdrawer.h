// A schematic drawer for tests: paints a junction-like picture (a road that
// comes up from the bottom and turns right, with a white arrow tip) on the
// key grey 0x7D7D7D, and records every size it is given. Safe to use from
// several threads.
#pragma once

#include "foundation/critsec.h"
#include "mapdisplay/schematicview.h"

#include <vector>

namespace testsupport {

class FakeSchematicDrawer final : public ISchematicViewDrawer {
public:
    static constexpr COLORREF kGrey = 0x7D7D7D;
    static constexpr COLORREF kRoad = RGB(64, 64, 64);
    static constexpr COLORREF kArrow = RGB(255, 255, 255);

    void setMainSize(const RECT& rect) override;
    void setSecondarySize(const RECT& rect) override;
    void paintMain(HDC dc) override;
    void paintSecondary(HDC dc) override;
    bool isMainValid() override { return true; }
    bool isSecondaryValid() override { return true; }

    std::vector<RECT> mainSizes();
    std::vector<RECT> secondarySizes();
    int paints();

private:
    void paint(HDC dc, const RECT& size);

    CritSec m_lock;
    std::vector<RECT> m_mainSizes;
    std::vector<RECT> m_secondarySizes;
    int m_paints = 0;
};

} // namespace testsupport
