// The popups about the GPS receiver:
//
//   CWaitForGpsDlg  waits for the first fix before a route is calculated;
//                   ends with IDOK when one arrives, IDCANCEL on Cancel
//   CStartGpsDlg    switches the receiver on and off
//   CGpsStatusDlg   shows the current fix (UTC time, position in degrees,
//                   minutes and seconds, satellites, HDOP, speed, street,
//                   city, country) and saves the position as a favourite
//
// The wait and status popups receive the GPS manager's positionChanged,
// which fires on the position thread. Their handlers there only read or copy
// the record and post a private message to the popup's window, whose handle
// they read atomically (set once the window exists, cleared before it
// goes); everything that touches a control runs on the user-interface
// thread. The caller connects before the modal run and disconnects after
// it, on the user-interface thread, holding no lock the handlers take; the
// popup's connection list removes what is left when it goes.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "controls/popupdialog.h"
#include "foundation/critsec.h"
#include "navlib/navrecords.h"

#include <array>
#include <atomic>
#include <string>

// A fix arrived (to CWaitForGpsDlg) and a new position copy (to
// CGpsStatusDlg); neither carries parameters.
inline constexpr UINT kGpsFixMessage = 0x40B;
inline constexpr UINT kGpsStatusUpdateMessage = 0x9CDF;

// A longitude (latitude false) or latitude as degrees, minutes and seconds,
// each below 10 padded with "0", and the hemisphere letter: "08°30'00\"E".
// No letter on the equator, the prime meridian, the poles and 180°.
std::u16string gpsDegreesText(float degrees, bool latitude);

class CWaitForGpsDlg : public CPopupDialog {
public:
    // The message is string `textId` of the language library.
    CWaitForGpsDlg(CWnd* parent, UINT textId);
    ~CWaitForGpsDlg() override;

    // The handler of positionChanged (any thread): the first fix once the
    // window exists ends the popup with IDOK.
    void onGpsInfo(const GpsPositionInfo& info);

    const CLayoutLabel& messageLabel() const { return m_message; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCmdMsg(UINT id, int code) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint() override;
    void OnDestroy() override;
    void paintContent(CDC* dc) override;

private:
    CLayoutLabel m_message { u"text_static" };
    CLinkedButton m_cancel { u"cancel_button" };
    UINT m_textId;
    // 0 until the fix message has been posted.
    std::atomic<int> m_fixPosted { 0 };
    std::atomic<HWND> m_window {};
};

class CStartGpsDlg : public CPopupDialog {
public:
    explicit CStartGpsDlg(CWnd* parent);

    const CLayoutLabel& descriptionLabel() const { return m_description; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCmdMsg(UINT id, int code) override;
    void OnPaint() override;
    void paintContent(CDC* dc) override;

private:
    void toggle();

    CLayoutLabel m_description { u"description" };
    CPopupButton m_onOff { u"onoff" };
    CPopupButton m_ok { u"ok" };
    std::u16string m_descriptionText;
    std::u16string m_offText;
    std::u16string m_onText;
    std::u16string m_okText;
};

class CGpsStatusDlg : public CPopupDialog {
public:
    enum Label {
        kTitle,
        kStatusTitle,
        kTime,
        kLongitude,
        kLatitude,
        kSatellites,
        kHdop,
        kSpeed,
        kPositionTitle,
        kStreet,
        kCity,
        kCountry,
        kLabelCount
    };

    explicit CGpsStatusDlg(CWnd* parent);
    ~CGpsStatusDlg() override;

    // The handler of positionChanged (any thread): keeps a copy of the
    // record and posts the update.
    void onGpsInfo(const GpsPositionInfo& info);

    const CLayoutLabel& label(Label which) const { return m_labels[which]; }
    CLinkedButton& closeButton() { return m_close; }
    CLinkedButton& saveButton() { return m_save; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCmdMsg(UINT id, int code) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint() override;
    void OnDestroy() override;
    void paintContent(CDC* dc) override;

private:
    void showPosition();
    void savePosition();

    std::array<CLayoutLabel, kLabelCount> m_labels { CLayoutLabel(u"title"), CLayoutLabel(u"statustitle"),
        CLayoutLabel(u"GMT"), CLayoutLabel(u"long"), CLayoutLabel(u"lat"), CLayoutLabel(u"satellites"),
        CLayoutLabel(u"hdop"), CLayoutLabel(u"speed"), CLayoutLabel(u"positiontitle"),
        CLayoutLabel(u"street"), CLayoutLabel(u"city"), CLayoutLabel(u"country") };
    // The formats of the formatted labels (time to speed).
    std::array<std::u16string, kLabelCount> m_formats;
    CLinkedButton m_close { u"close" };
    CLinkedButton m_save { u"save" };
    CritSec m_copyLock;
    GpsPositionInfo m_position;
    std::atomic<HWND> m_window {};
};
