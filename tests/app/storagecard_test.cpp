// The storage-card watcher's reading of a notification: names of every
// length and records cut short are read within their bytes, and the debug
// line keeps to its buffer.
#include "app/storagecardwatcher.h"
#include "platform/device/device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A notification record as the device writes it, with the name's byte
// count as given.
std::vector<BYTE> record(bool attached, std::u16string_view name, std::int32_t nameBytes, bool terminated)
{
    std::vector<BYTE> bytes(kDevDetailHeaderSize, 0);
    const BOOL flag = attached ? TRUE : FALSE;
    std::memcpy(bytes.data() + 20, &flag, sizeof flag);
    std::memcpy(bytes.data() + 24, &nameBytes, sizeof nameBytes);
    for (char16_t unit : name) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    if (terminated) {
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

TEST(StorageCardWatcher, ReadsTheNameWithinItsBytes)
{
    const std::u16string card = u"\\Storage Card";
    const std::u16string longName(300, u'x');
    struct Case {
        std::vector<BYTE> bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        { record(false, card, static_cast<std::int32_t>((card.size() + 1) * 2), true), card },
        // No terminating null: the bytes read end the name.
        { record(false, card, 4096, false), card },
        // The byte count ends it first.
        { record(false, card, 8, false), u"\\Sto" },
        { record(false, card, -5, true), card },
        { record(true, longName, 602, true), longName },
        // Only the header, or less.
        { record(false, u"", 0, false), u"" },
        { std::vector<BYTE>(10, 0xFF), u"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StorageCardWatcher::volumeName(c.bytes.data(), c.bytes.size()), c.expected);

    // The line is cut to the 255-character buffer (with its null).
    const std::u16string line = StorageCardWatcher::noticeText(longName, false);
    EXPECT_EQ(line.size(), 254u);
    EXPECT_EQ(line.substr(line.size() - 11), u"' unmounted");
    EXPECT_EQ(StorageCardWatcher::noticeText(card, true), u"'\\Storage Card' mounted");
}

} // namespace
