// A top-level window for the shell's tests that records what other windows
// send it: the bytes of every WM_COPYDATA and the number of WM_FONTCHANGE
// broadcasts. The window system's reset (UiFixture) removes it with the rest.
#pragma once

#include "platform/ui/winuser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct PeerRecord {
    std::vector<std::vector<std::uint8_t>> copies;
    std::vector<ULONG_PTR> copyTags;
    int fontChanges = 0;
};

PeerRecord& peerRecord()
{
    static PeerRecord record;
    return record;
}

LRESULT peerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const auto* bytes = static_cast<const std::uint8_t*>(data->lpData);
        peerRecord().copies.emplace_back(bytes, bytes + data->cbData);
        peerRecord().copyTags.push_back(data->dwData);
        return TRUE;
    }
    if (message == WM_FONTCHANGE)
        ++peerRecord().fontChanges;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A visible top-level window of that title; clears the record.
HWND makePeerWindow(const char16_t* title)
{
    peerRecord() = PeerRecord();
    WNDCLASSW wc {};
    wc.lpfnWndProc = peerProc;
    wc.lpszClassName = u"ShellTestPeer";
    RegisterClassW(&wc);
    return CreateWindowExW(
        0, u"ShellTestPeer", title, WS_VISIBLE, 0, 0, 10, 10, HWND(), nullptr, nullptr, nullptr);
}

} // namespace
