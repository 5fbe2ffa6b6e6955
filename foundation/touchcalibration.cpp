#include "foundation/touchcalibration.h"

#include "foundation/regkeyholder.h"
#include "platform/device/device.h"
#include "platform/kernel/waits.h"
#include "platform/mfc/afxwin.h"
#include "platform/registry/registry.h"

#include <array>
#include <cstddef>
#include <memory>

namespace {

constexpr DWORD kWorkBufferSize = 0x40000;
constexpr BYTE kBlockHeader[] = { 0x55, 0xAA, 0x55, 0xAA };
// The byte count the value is read with: a text of up to 125 characters and
// its terminating zero.
constexpr DWORD kValueBytes = 253;
constexpr DWORD kStorePauseMs = 600;
constexpr const WCHAR* kTouchKey = u"HARDWARE\\DEVICEMAP\\TOUCH";
constexpr const WCHAR* kCalibrationValue = u"CalibrationData";

// The application's wait cursor for one scope (any command target counts the
// same nesting when no application object exists).
class ScopedWaitCursor {
public:
    ScopedWaitCursor()
        : m_target(AfxGetApp() ? static_cast<CCmdTarget*>(AfxGetApp()) : &m_fallback)
    {
        m_target->BeginWaitCursor();
    }
    ~ScopedWaitCursor() { m_target->EndWaitCursor(); }
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;

private:
    CCmdTarget m_fallback;
    CCmdTarget* m_target;
};

void call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

} // namespace

TouchCalibrationResult runTouchCalibrationSequence(const TouchCalibrationHooks& hooks)
{
    const auto buffer = std::make_unique<BYTE[]>(kWorkBufferSize);
    DWORD returned = 0;
    // What the hardware layer answers to either code is not needed: the
    // header and the text overwrite the start of the buffer.
    KernelIoControl(IOCTL_DEVICE_CALIBRATION_BEGIN, nullptr, 0, buffer.get(), kWorkBufferSize, &returned);
    TouchCalibrate();
    call(hooks.redraw);

    ScopedWaitCursor waitCursor;
    std::copy(std::begin(kBlockHeader), std::end(kBlockHeader), buffer.get());

    RegKeyHolder key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTouchKey, 0, 0, key.out()) != ERROR_SUCCESS) {
        call(hooks.keyNotOpened);
        return TouchCalibrationResult::KeyNotOpened;
    }
    std::array<WCHAR, kValueBytes / sizeof(WCHAR) + 1> text {};
    DWORD bytes = kValueBytes;
    if (RegQueryValueExW(
            key.get(), kCalibrationValue, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &bytes)
        != ERROR_SUCCESS) {
        call(hooks.valueNotRead);
        return TouchCalibrationResult::ValueNotRead;
    }

    // The characters before the terminating zero, never more than were read.
    const std::size_t read = bytes / sizeof(WCHAR);
    std::size_t length = 0;
    while (length < read && text[length] != 0)
        ++length;
    for (std::size_t i = 0; i < length; ++i)
        buffer[sizeof kBlockHeader + i] = static_cast<BYTE>(text[i] & 0xFF);

    Sleep(kStorePauseMs);
    KernelIoControl(
        IOCTL_DEVICE_CALIBRATION_END, buffer.get(), static_cast<DWORD>(length), nullptr, 0, &returned);
    return TouchCalibrationResult::Stored;
}
