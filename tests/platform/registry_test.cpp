#include "platform/registry/registry.h"

#include "platform/files/atomicfile.h"
#include "platform/files/deviceroot.h"
#include "platform/text/text.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/registryseed.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot device;
    std::string root = device.path();

    std::string fileText() const
    {
        std::ifstream in(root + "/registry.reg", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void writeFile(const std::string& text) const
    {
        std::ofstream(root + "/registry.reg", std::ios::binary) << text;
        platform::registry::reload();
    }
};

std::vector<BYTE> query(HKEY root, const char16_t* key, const char16_t* name, DWORD* type = nullptr)
{
    HKEY h;
    if (RegOpenKeyExW(root, key, 0, 0, &h) != ERROR_SUCCESS)
        return { 0xEE };
    DWORD size = 0;
    std::vector<BYTE> data;
    if (RegQueryValueExW(h, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        if (RegQueryValueExW(h, name, nullptr, type, data.data(), &size) != ERROR_SUCCESS)
            data = { 0xEF };
    } else {
        data = { 0xED };
    }
    RegCloseKey(h);
    return data;
}

std::vector<BYTE> wide(std::u16string_view text)
{
    std::vector<BYTE> bytes;
    for (char16_t c : text) {
        bytes.push_back(BYTE(c));
        bytes.push_back(BYTE(c >> 8));
    }
    return bytes;
}

TEST_F(RegistryTest, ValuesSurviveReloadFromTheFile)
{
    const char16_t* key = u"Software\\Apps\\NavigationServer";
    ASSERT_TRUE(testsupport::seedRegistryString(
        HKEY_LOCAL_MACHINE, key, u"Configuration file", u"\\Windows\\Kelpo.ini"));
    ASSERT_TRUE(
        testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"Level", 0x1234abcd));
    const BYTE blob[] = { 0, 1, 0xFF };
    ASSERT_TRUE(testsupport::seedRegistryBinary(HKEY_LOCAL_MACHINE, key, u"Blob", blob));
    ASSERT_TRUE(
        testsupport::seedRegistryMultiString(HKEY_LOCAL_MACHINE, key, u"List", { u"one", u"M\u00fcller" }));
    ASSERT_TRUE(testsupport::seedRegistryKey(HKEY_LOCAL_MACHINE, u"Empty\\Key"));

    platform::registry::reload();

    DWORD type = 0;
    // Key and value names are found without regard to case.
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"SOFTWARE\\apps\\navigationserver", u"configuration FILE", &type),
        wide(std::u16string(u"\\Windows\\Kelpo.ini") + u'\0'));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"Level", &type),
        (std::vector<BYTE> { 0xcd, 0xab, 0x34, 0x12 }));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, key, u"Blob", &type), (std::vector<BYTE> { 0, 1, 0xFF }));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(
        query(HKEY_LOCAL_MACHINE, key, u"List", &type), wide(std::u16string(u"one\0M\u00fcller\0\0", 12)));
    EXPECT_EQ(type, REG_MULTI_SZ);
    HKEY h;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"empty\\KEY", 0, 0, &h), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);

    // The two hives are separate.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, 0, &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, FileIsReadableAndTheSameWhateverTheOrderOfChanges)
{
    auto build = [&](bool reversed) {
        fs::remove(root + "/registry.reg");
        platform::registry::reload();
        std::vector<std::pair<const char16_t*, DWORD>> items = { { u"b", 2 }, { u"A", 1 }, { u"c", 3 } };
        if (reversed)
            std::reverse(items.begin(), items.end());
        for (auto [name, value] : items) {
            EXPECT_TRUE(testsupport::seedRegistryDword(
                HKEY_LOCAL_MACHINE, std::u16string(u"K\\") + name, u"v", value));
            EXPECT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"K", name, value));
        }
        return fileText();
    };
    std::string first = build(false);
    EXPECT_EQ(first, build(true));
    EXPECT_NE(first.find("[HKEY_LOCAL_MACHINE\\K]\n\"A\"=dword:00000001\n\"b\"=dword:00000002\n"
                         "\"c\"=dword:00000003\n[HKEY_LOCAL_MACHINE\\K\\A]\n"),
        std::string::npos)
        << first;
}

TEST_F(RegistryTest, QueryReportsSizesAndMissingItems)
{
    ASSERT_TRUE(testsupport::seedRegistryString(
        HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", u"CalibrationData", u"123,456"));
    HKEY h;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, 0, &h), ERROR_SUCCESS);

    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(h, u"CalibrationData", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 16u);

    WCHAR buffer[8] = { u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x' };
    size = 14; // one character short
    EXPECT_EQ(
        RegQueryValueExW(h, u"CalibrationData", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(buffer[0], u'x'); // nothing copied

    size = 253; // an odd count larger than the value is fine
    WCHAR big[127] = {};
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(h, u"CalibrationData", nullptr, &type, reinterpret_cast<BYTE*>(big), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(std::u16string(big), u"123,456");

    EXPECT_EQ(RegQueryValueExW(h, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(
        RegQueryValueExW(h, u"CalibrationData", nullptr, nullptr, reinterpret_cast<BYTE*>(big), nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(
        RegQueryValueExW(h, u"CalibrationData", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\Missing", 0, 0, &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"x", 0, 0, &h), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, EnumerationIsSortedWithoutCase)
{
    for (const char16_t* name : { u"beta", u"Alpha", u"gamma" })
        ASSERT_TRUE(testsupport::seedRegistryKey(HKEY_CURRENT_USER, std::u16string(u"E\\") + name));
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"E", u"z", 1));
    ASSERT_TRUE(testsupport::seedRegistryString(HKEY_CURRENT_USER, u"E", u"Y", u"long text"));
    HKEY h;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"E", 0, 0, &h), ERROR_SUCCESS);

    std::vector<std::u16string> keys;
    WCHAR name[16];
    DWORD cch = 16;
    for (DWORD i = 0; RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i) {
        keys.emplace_back(name, cch);
        cch = 16;
    }
    EXPECT_EQ(keys, (std::vector<std::u16string> { u"Alpha", u"beta", u"gamma" }));
    cch = 5; // "Alpha" needs six with its null
    EXPECT_EQ(RegEnumKeyExW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = 16;
    EXPECT_EQ(RegEnumKeyExW(h, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    cch = 16;
    DWORD type = 0;
    BYTE data[4];
    DWORD size = sizeof data;
    EXPECT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 20u); // "long text" and its null
    cch = 16;
    size = sizeof data;
    EXPECT_EQ(RegEnumValueW(h, 1, name, &cch, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), u"z");
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegEnumValueW(h, 2, name, &cch, nullptr, &type, data, &size), ERROR_NO_MORE_ITEMS);
    RegCloseKey(h);
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubkeysAndStalesTheirHandles)
{
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"A\\B\\C", u"v", 1));
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"A", u"keep", 2));
    HKEY inner;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A\\B\\C", 0, 0, &inner), ERROR_SUCCESS);
    HKEY a;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"a", 0, 0, &a), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(a, u"b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(a, u"b"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(a, u""), ERROR_INVALID_PARAMETER);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(inner, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(inner), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteValueW(a, u"KEEP"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(a, u"keep"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(a);

    platform::registry::reload();
    HKEY h;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A\\B", 0, 0, &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"A", u"keep"), std::vector<BYTE> { 0xED });
}

DWORD dwordThrough(HKEY h, LONG& rc)
{
    DWORD value = 0, size = sizeof value;
    rc = RegQueryValueExW(h, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    return value;
}

TEST_F(RegistryTest, EachHandleReachesItsOwnKeyUntilItIsClosed)
{
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"A", u"v", 1));
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"B", u"v", 2));
    HKEY a, b, a2;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, 0, &a), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"B", 0, 0, &b), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, 0, &a2), ERROR_SUCCESS);
    LONG rc = 0;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(dwordThrough(a, rc), 1u);
        EXPECT_EQ(dwordThrough(b, rc), 2u);
        EXPECT_EQ(dwordThrough(b, rc), 2u);
        EXPECT_EQ(dwordThrough(a2, rc), 1u);
    }
    // Closed right after its use, then with another handle used in between.
    EXPECT_EQ(RegCloseKey(a2), ERROR_SUCCESS);
    dwordThrough(a2, rc);
    EXPECT_EQ(rc, ERROR_INVALID_HANDLE);
    EXPECT_EQ(dwordThrough(a, rc), 1u);
    EXPECT_EQ(dwordThrough(b, rc), 2u);
    EXPECT_EQ(CloseHandle(HANDLE::fromId(a.id())), TRUE);
    dwordThrough(a, rc);
    EXPECT_EQ(rc, ERROR_INVALID_HANDLE);
    EXPECT_EQ(dwordThrough(b, rc), 2u);
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
    dwordThrough(b, rc);
    EXPECT_EQ(rc, ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, AnotherDeviceRootHasItsOwnRegistryAndTheSameRootKeepsTheOpenKeys)
{
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"A", u"v", 1));
    HKEY a;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, 0, &a), ERROR_SUCCESS);
    LONG rc = 0;
    EXPECT_EQ(dwordThrough(a, rc), 1u);

    // Set again to the same folder: the registry in memory stays, and so do its keys.
    platform::setDeviceRoot(root);
    EXPECT_EQ(dwordThrough(a, rc), 1u);
    EXPECT_EQ(rc, ERROR_SUCCESS);

    {
        testsupport::TempDeviceRoot other;
        dwordThrough(a, rc);
        EXPECT_EQ(rc, ERROR_KEY_DELETED);
        EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"A", u"v"), std::vector<BYTE> { 0xEE });
    }
    dwordThrough(a, rc);
    EXPECT_EQ(rc, ERROR_KEY_DELETED);
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"A", u"v"), (std::vector<BYTE> { 1, 0, 0, 0 }));
    EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
}

TEST_F(RegistryTest, CreateReportsDispositionAndUnusualBytesReadBackExactly)
{
    HKEY h;
    DWORD disposition = 0;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Odd\\Na%me\nwith]", 0, nullptr, 0, 0, nullptr, &h, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    struct Case {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        { u"", REG_SZ, wide(std::u16string(u"default\0", 8)) }, // the default value
        { u"no null", REG_SZ, wide(u"abc") }, // string without its terminator
        { u"odd", REG_SZ, { 0x41, 0x00, 0x42 } }, // odd byte count
        { u"inner", REG_SZ, wide(std::u16string(u"a\0b\0", 4)) }, // a null inside
        { u"q\"\\\t\x01", REG_MULTI_SZ, wide(std::u16string(u"\0\0", 2)) },
        { std::u16string(1, char16_t(0xD800)), REG_DWORD, { 1, 2 } }, // short dword, lone surrogate
        { u"empty", REG_BINARY, {} },
        { u"type 9", 9, { 7 } },
        { u"text", REG_EXPAND_SZ, wide(std::u16string(u"%ROOT%\\\u20ac\U0001F600\0", 11)) },
    };
    for (const Case& c : cases)
        ASSERT_EQ(
            RegSetValueExW(h, c.name.c_str(), 0, c.type, c.data.data(), DWORD(c.data.size())), ERROR_SUCCESS)
            << c.type;
    RegCloseKey(h);
    std::string written = fileText();

    platform::registry::reload();
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"ODD\\na%ME\nWITH]", 0, nullptr, 0, 0, nullptr, &h, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    for (const Case& c : cases) {
        DWORD type = 0;
        BYTE data[64];
        DWORD size = sizeof data;
        ASSERT_EQ(RegQueryValueExW(h, c.name.c_str(), nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<BYTE>(data, data + size), c.data) << written;
    }
    RegCloseKey(h);
    // Reading and writing again gives the same file.
    ASSERT_TRUE(testsupport::seedRegistryKey(HKEY_CURRENT_USER, u"Odd"));
    EXPECT_EQ(fileText(), written);
}

TEST_F(RegistryTest, DamagedLinesAreSkipped)
{
    writeFile("\xEF\xBB\xBF; comment\r\n"
              "[HKEY_LOCAL_MACHINE\\Good]\r\n"
              "\"a\"=dword:00000001\r\n"
              "\"b\"=dword:0000001\n" // too short
              "\"c\"=hex:0g\n" // bad digit
              "\"d\"=hex:01,\n" // trailing comma
              "\"e\"=sz:\"open\n" // unterminated
              "\"f\"=sz:\"bad \\q\"\n" // unknown escape
              "\"g\"=multi_sz:\"x\",\n" // trailing comma
              "\"h\"=hex(99999999999):00\n" // type out of range
              "\"i\"=what:1\n"
              "\"j\"\n"
              "\"k\"=sz:\"\\u12\"\n" // short escape
              "\"l\"=sz:\"ok\"\n"
              "[HKEY_LOCAL_MACHINE\\Bad%zz]\n"
              "\"m\"=dword:00000002\n"
              "[HKEY_NOWHERE\\X]\n"
              "\"n\"=dword:00000003\n"
              "[HKEY_LOCAL_MACHINE\\Good\n"
              "\"o\"=dword:00000004\n"
              "\"p\"=dword:00000005");
    HKEY h;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Good", 0, 0, &h), ERROR_SUCCESS);
    WCHAR name[8];
    DWORD cch = 8;
    std::u16string names;
    for (DWORD i = 0; RegEnumValueW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i) {
        names += std::u16string(name, cch);
        cch = 8;
    }
    EXPECT_EQ(names, u"al");
    RegCloseKey(h);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Bad%zz", 0, 0, &h), ERROR_FILE_NOT_FOUND);

    // Every prefix of a valid file loads without harm.
    std::string full = fileText();
    for (std::size_t n = 0; n < full.size(); n += 7) {
        writeFile(full.substr(0, n));
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Nothing", 0, 0, &h), ERROR_FILE_NOT_FOUND);
    }
}

// A file written in reverse order (by hand, or by another tool) loads in
// linear time; of two values of one name the last in the file wins, under
// the name as it came first.
TEST_F(RegistryTest, AFileInReverseOrderLoadsQuickly)
{
    constexpr int kValues = 100000;
    constexpr int kKeys = 20000;
    std::string text = "[HKEY_LOCAL_MACHINE\\K]\n\"Dup\"=dword:00000001\n";
    char line[64];
    for (int i = kValues - 1; i >= 0; --i) {
        std::snprintf(line, sizeof line, "\"v%06d\"=dword:%08x\n", i, unsigned(i));
        text += line;
    }
    text += "\"dUP\"=dword:00000002\n";
    for (int i = kKeys - 1; i >= 0; --i) {
        std::snprintf(
            line, sizeof line, "[HKEY_LOCAL_MACHINE\\S\\k%06d]\n\"v\"=dword:%08x\n", i, unsigned(i));
        text += line;
    }
    text += "[HKEY_LOCAL_MACHINE\\k]\n\"Late\"=dword:00000003\n"; // K again, without case
    writeFile(text);

    // Sorting line by line took minutes here, a linear load well under one
    // (its time is a benchmark's: bench/regmod_bench.cpp, shape 2).
    HKEY h;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, 0, &h), ERROR_SUCCESS);

    WCHAR name[32];
    DWORD cch = 32;
    ASSERT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), u"Dup");
    cch = 32;
    ASSERT_EQ(RegEnumValueW(h, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), u"v000000");
    cch = 32;
    ASSERT_EQ(RegEnumValueW(h, kValues + 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), u"v099999");
    cch = 32;
    EXPECT_EQ(
        RegEnumValueW(h, kValues + 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"K", u"dup"), (std::vector<BYTE> { 2, 0, 0, 0 }));
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"K", u"Late"), (std::vector<BYTE> { 3, 0, 0, 0 }));
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"K", u"v012345"), (std::vector<BYTE> { 0x39, 0x30, 0, 0 }));

    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"S", 0, 0, &h), ERROR_SUCCESS);
    cch = 32;
    ASSERT_EQ(RegEnumKeyExW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), u"k000000");
    cch = 32;
    EXPECT_EQ(RegEnumKeyExW(h, kKeys, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"S\\k019999", u"v"), (std::vector<BYTE> { 0x1f, 0x4e, 0, 0 }));
}

// Only a call that changes the registry writes the file: without the file,
// calls that change nothing leave it absent.
TEST_F(RegistryTest, CallsThatChangeNothingWriteNothing)
{
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"K\\Sub", u"v", 1));
    ASSERT_TRUE(fs::remove(root + "/registry.reg"));
    HKEY h;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"k\\SUB", 0, nullptr, 0, 0, nullptr, &h, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    DWORD one = 1;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RegSetValueExW(h, u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(h, u"missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"K\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(root + "/registry.reg"));

    // The same bytes as another type are a change.
    EXPECT_EQ(RegSetValueExW(h, u"v", 0, REG_BINARY, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    EXPECT_NE(fileText().find("\"v\"=hex:01,00,00,00\n"), std::string::npos) << fileText();
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
}

// A folder in place of the file when it is read, or a link to one inside the
// root: it cannot be kept aside, so no change is written over it, each fails,
// and one line tells it.
TEST_F(RegistryTest, AFolderReadInPlaceOfTheFileFailsEveryChangeWithOneLine)
{
    for (const bool viaLink : { false, true }) {
        SCOPED_TRACE(viaLink ? "a link to a folder" : "a folder");
        fs::remove_all(root + "/registry.reg");
        const std::string folder = root + (viaLink ? "/settings.d" : "/registry.reg");
        fs::create_directories(folder + "/x");
        if (viaLink)
            fs::create_directory_symlink(folder, root + "/registry.reg");

        ::testing::internal::CaptureStderr();
        platform::registry::reload();
        EXPECT_FALSE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"K", u"v", 1));
        EXPECT_FALSE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"K", u"v", 2));
        EXPECT_FALSE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"L", u"w", 3));
        const std::string told = ::testing::internal::GetCapturedStderr();

        const std::string line = "could not be read whole";
        const std::size_t at = told.find(line);
        ASSERT_NE(at, std::string::npos) << told;
        EXPECT_NE(told.find("the change is not written\n", at), std::string::npos) << told;
        EXPECT_EQ(told.find(line, at + 1), std::string::npos) << told;
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"K", u"v"), std::vector<BYTE> { 0xEE });
        EXPECT_TRUE(fs::is_directory(folder + "/x"));
        EXPECT_EQ(fs::is_symlink(root + "/registry.reg"), viaLink);
    }
    fs::remove_all(root + "/registry.reg");
    platform::registry::reload();
}

TEST_F(RegistryTest, AFailedWriteChangesNothing)
{
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"K", u"v", 1));
    HKEY h;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, 0, &h), ERROR_SUCCESS);
    // A non-empty folder in place of the file makes every write fail.
    fs::remove(root + "/registry.reg");
    fs::create_directories(root + "/registry.reg/x");
    DWORD two = 2;
    EXPECT_EQ(RegSetValueExW(h, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), ERROR_CANTWRITE);
    EXPECT_EQ(RegSetValueExW(h, u"new", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), ERROR_CANTWRITE);
    EXPECT_EQ(RegDeleteValueW(h, u"v"), ERROR_CANTWRITE);
    HKEY sub;
    EXPECT_EQ(RegCreateKeyExW(h, u"S\\T", 0, nullptr, 0, 0, nullptr, &sub, nullptr), ERROR_CANTWRITE);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"K"), ERROR_CANTWRITE);

    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"K", u"v"), (std::vector<BYTE> { 1, 0, 0, 0 }));
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"K", u"new"), std::vector<BYTE> { 0xED });
    EXPECT_EQ(RegOpenKeyExW(h, u"S", 0, 0, &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(root + "/registry.reg/x"));
    // No temporary file is left behind: the folder and the writers' lock file remain.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { ".registry.reg.lock", "registry.reg" }));
}

// The keys below `key` that hold values, as "path=name,name;", depth first;
// `keys` counts every key below it.
void dumpKeys(HKEY key, const std::u16string& path, std::u16string& out, int& keys)
{
    WCHAR name[300];
    DWORD cch = 300;
    std::u16string values;
    for (DWORD i = 0; RegEnumValueW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, cch = 300) {
        if (!values.empty())
            values += u',';
        values.append(name, cch);
    }
    if (!values.empty()) {
        out += path;
        out += u'=';
        out += values;
        out += u';';
    }
    for (DWORD i = 0; RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, cch = 300) {
        std::u16string child(name, cch);
        HKEY sub;
        ASSERT_EQ(RegOpenKeyExW(key, child.c_str(), 0, 0, &sub), ERROR_SUCCESS);
        ++keys;
        ASSERT_LE(keys, 1000);
        dumpKeys(sub, path.empty() ? child : path + u"\\" + child, out, keys);
        RegCloseKey(sub);
    }
}

std::u16string dump()
{
    std::u16string out;
    int keys = 0;
    dumpKeys(HKEY_LOCAL_MACHINE, u"", out, keys);
    return out + u"keys:" + platform::formatW(u"%d", keys);
}

std::string repeat(const std::string& part, int times, const std::string& separator)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += (i ? separator : "") + part;
    return out;
}

TEST_F(RegistryTest, KeyAndValueNamesThatBreakTheRulesAreSkippedWithTheirValues)
{
    const std::string deepest = repeat("k", 32, "\\");
    const std::string longest
        = std::string(255, 'n') + "\\" + std::string(254, 'm') + "\\x"; // 512 characters
    struct Case {
        const char* what;
        std::string lines; // between the sections "Keep" and "After"
        std::u16string keys; // dump() after loading
        const char16_t* logged; // part of the debug line, null for none
    };
    const std::u16string base = u"After=w;Keep=v;";
    const Case cases[] = {
        { "an escaped backslash in a name", "[HKEY_LOCAL_MACHINE\\A%5CB]\n\"bad\"=dword:00000002\n",
            base + u"keys:2", u"line 3: a key name holds" },
        { "an escaped null in a name", "[HKEY_LOCAL_MACHINE\\A%00]\n\"bad\"=dword:00000002\n",
            base + u"keys:2", u"line 3: a key name holds" },
        { "a raw null in a name",
            std::string("[HKEY_LOCAL_MACHINE\\A") + '\0' + "B]\n\"bad\"=dword:00000002\n", base + u"keys:2",
            u"line 3: a key name holds" },
        { "33 levels", "[HKEY_LOCAL_MACHINE\\" + deepest + "\\k]\n\"bad\"=dword:00000002\n", base + u"keys:2",
            u"line 3: the key path is too deep" },
        { "a name of 256 characters", "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'n') + "]\n\"bad\"=hex:\n",
            base + u"keys:2", u"line 3: a key name is too long" },
        { "a path of 513 characters", "[HKEY_LOCAL_MACHINE\\" + longest + "x]\n\"bad\"=hex:\n",
            base + u"keys:2", u"line 3: the key path is too long" },
        { "a null in a value name", "[HKEY_LOCAL_MACHINE\\V]\n\"a\\x00b\"=dword:00000002\n\"c\"=hex:\n",
            u"After=w;Keep=v;V=c;keys:3", u"line 4: a value name holds a null" },
        { "32 levels", "[HKEY_LOCAL_MACHINE\\" + deepest + "]\n\"bad\"=hex:\n",
            u"After=w;" + platform::fromUtf8(deepest) + u"=bad;Keep=v;keys:34", nullptr },
        { "a path of 512 characters", "[HKEY_LOCAL_MACHINE\\" + longest + "]\n\"bad\"=hex:\n",
            u"After=w;Keep=v;" + platform::fromUtf8(longest) + u"=bad;keys:5", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::DebugCapture debug;
        writeFile("[HKEY_LOCAL_MACHINE\\Keep]\n\"v\"=dword:00000001\n" + c.lines
            + "[HKEY_LOCAL_MACHINE\\After]\n\"w\"=dword:00000003\n");
        EXPECT_EQ(dump(), c.keys);
        if (c.logged)
            EXPECT_TRUE(debug.contains(c.logged)) << platform::toUtf8(debug.text());
        else
            EXPECT_EQ(debug.text(), u"");

        // What was loaded is written back as it was read.
        ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"Keep", u"v", 1));
        platform::registry::reload();
        EXPECT_EQ(dump(), c.keys);
    }
}

// Headers name their keys whatever the header before them spelled: a
// shared start in another case or escape, a skipped header between them, or
// subkeys that come back out of order.
TEST_F(RegistryTest, HeadersFindTheirKeysWhateverTheHeaderBefore)
{
    struct Case {
        const char* what;
        std::string text;
        std::u16string keys; // dump() after loading
    };
    const Case cases[] = {
        { "the same start",
            "[HKEY_LOCAL_MACHINE\\A\\B]\n\"x\"=hex:\n[HKEY_LOCAL_MACHINE\\A\\C]\n\"y\"=hex:\n",
            u"A\\B=x;A\\C=y;keys:3" },
        { "the start in another case",
            "[HKEY_LOCAL_MACHINE\\A\\B]\n\"x\"=hex:\n[hkey_local_machine\\a\\b\\C]\n\"y\"=hex:\n",
            u"A\\B=x;A\\B\\C=y;keys:3" },
        { "the start escaped",
            "[HKEY_LOCAL_MACHINE\\A\\B]\n\"x\"=hex:\n[HKEY_LOCAL_MACHINE\\%41\\B]\n\"y\"=hex:\n",
            u"A\\B=x,y;keys:2" },
        { "a skipped header between",
            "[HKEY_LOCAL_MACHINE\\A\\B]\n\"x\"=hex:\n[HKEY_LOCAL_MACHINE\\A\\B\\%00]\n\"bad\"=hex:\n"
            "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"y\"=hex:\n",
            u"A\\B=x;A\\B\\C=y;keys:3" },
        { "a root header between",
            "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:\n[HKEY_LOCAL_MACHINE]\n\"r\"=hex:\n[HKEY_LOCAL_MACHINE\\A]"
            "\n\"y\"=hex:\n",
            u"=r;A=x,y;keys:1" },
        { "subkeys out of order",
            "[HKEY_LOCAL_MACHINE\\B\\Z]\n\"v1\"=hex:\n[HKEY_LOCAL_MACHINE\\A]\n\"y\"=hex:\n"
            "[HKEY_LOCAL_MACHINE\\b\\Y]\n\"z\"=hex:\n[HKEY_LOCAL_MACHINE\\B\\z]\n\"v0\"=hex:\n"
            "[HKEY_LOCAL_MACHINE\\B\\X\\W]\n",
            u"A=y;B\\Y=z;B\\Z=v0,v1;keys:6" },
        { "the other root between",
            "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:\n[HKEY_CURRENT_USER\\A]\n\"u\"=hex:\n[HKEY_LOCAL_MACHINE\\A]"
            "\n\"y\"=hex:\n",
            u"A=x,y;keys:1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.text);
        EXPECT_EQ(dump(), c.keys);
    }
}

TEST_F(RegistryTest, AHeaderOfAMillionLevelsIsRefusedWithoutHarm)
{
    testsupport::DebugCapture debug;
    writeFile("[HKEY_LOCAL_MACHINE\\Keep]\n\"v\"=dword:00000001\n[HKEY_LOCAL_MACHINE\\"
        + repeat("a", 1000000, "\\") + "]\n\"bad\"=dword:00000002\n");
    EXPECT_EQ(dump(), u"Keep=v;keys:1");
    EXPECT_TRUE(debug.contains(u"line 3: the key path is too deep"));
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"Keep", u"v", 2));
    EXPECT_LT(fileText().size(), 200u);
    platform::registry::reload();
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"Keep", u"v"), (std::vector<BYTE> { 2, 0, 0, 0 }));
}

TEST_F(RegistryTest, CreatingAKeyBeyondTheLimitsFails)
{
    const std::u16string deep = platform::fromUtf8(repeat("k", 31, "\\"));
    HKEY h;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, deep.c_str(), 0, nullptr, 0, 0, nullptr, &h, nullptr),
        ERROR_SUCCESS);
    struct Case {
        HKEY parent;
        std::u16string path;
        LONG result;
    };
    const Case cases[] = {
        { h, u"a\\b", ERROR_INVALID_PARAMETER }, // 33 levels
        { h, u"a", ERROR_SUCCESS }, // 32 levels
        { HKEY_LOCAL_MACHINE, std::u16string(256, u'n'), ERROR_INVALID_PARAMETER },
        { HKEY_LOCAL_MACHINE, std::u16string(255, u'n') + u"\\" + std::u16string(255, u'm') + u"\\x",
            ERROR_INVALID_PARAMETER }, // 513 characters
        { HKEY_LOCAL_MACHINE, std::u16string(255, u'n') + u"\\" + std::u16string(255, u'm'), ERROR_SUCCESS },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size());
        HKEY made;
        EXPECT_EQ(
            RegCreateKeyExW(c.parent, c.path.c_str(), 0, nullptr, 0, 0, nullptr, &made, nullptr), c.result);
        if (c.result == ERROR_SUCCESS)
            RegCloseKey(made);
    }
    RegCloseKey(h);
    // Nothing of a refused path was made, and everything made reads back.
    const std::u16string expected = dump();
    EXPECT_EQ(expected.substr(expected.find(u"keys:")), u"keys:34");
    platform::registry::reload();
    EXPECT_EQ(dump(), expected);
}

// A file saved as UTF-16 with a byte-order mark, as desktop editors save
// .reg files, is the same text: every value reads, and a write keeps them.
TEST_F(RegistryTest, AFileSavedAsUtf16WithAByteOrderMarkReadsAsText)
{
    const std::u16string text = u"; Device registry\r\n[HKEY_CURRENT_USER\\Time Zones]\r\n"
                                u"\"Bias\"=dword:0000003c\r\n\"Name\"=sz:\"M\u00fcnchen \u20ac\"\r\n";
    for (const bool little : { true, false }) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t c : text) {
            const char low = char(c & 0xFF);
            const char high = char(c >> 8);
            bytes += little ? std::string { low, high } : std::string { high, low };
        }
        testsupport::DebugCapture debug;
        writeFile(bytes);
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"Time Zones", u"Bias"), (std::vector<BYTE> { 0x3c, 0, 0, 0 }));
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"Time Zones", u"Name"),
            wide(std::u16string(u"M\u00fcnchen \u20ac") + u'\0'));
        ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Time Zones", u"Other", 1));
        platform::registry::reload();
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"Time Zones", u"Bias"), (std::vector<BYTE> { 0x3c, 0, 0, 0 }));
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"Time Zones", u"Name"),
            wide(std::u16string(u"M\u00fcnchen \u20ac") + u'\0'));
        EXPECT_FALSE(fs::exists(root + "/registry.reg.unread"));
        EXPECT_EQ(debug.text(), u"");
    }
}

// A file that could not be read whole is never written over: before the
// first change is written it is set aside under a new name, with a line; the
// values read from it stay and go into the new file.
TEST_F(RegistryTest, AFileThatCouldNotBeReadWholeIsSetAsideBeforeTheFirstWrite)
{
    const std::string good = "[HKEY_CURRENT_USER\\Time Zones]\n\"Bias\"=dword:0000003c\n";
    std::string random(4096, '\0');
    unsigned state = 12345;
    for (char& c : random) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 16);
    }
    struct Case {
        const char* what;
        std::string bytes;
        bool biasKept; // the good value was read
        const char16_t* why;
    };
    const Case cases[] = {
        { "random bytes", random, false, u"cannot be read" },
        { "a damaged line among good ones", good + "\"Broken\"=dword:12\n[HKEY_CURRENT_USER\\Other]\n", true,
            u"line 3 cannot be read" },
        { "a value over the bound",
            good + "\"Huge\"=hex:" + repeat("00", int(platform::registry::kMaxValueBytes) + 1, ",") + "\n",
            true, u"line 3 cannot be read" },
        { "a key of another root", good + "[HKEY_CLASSES_ROOT\\.txt]\n\"x\"=dword:00000001\n", true,
            u"line 3 cannot be read" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root + "/registry.reg.unread");
        testsupport::DebugCapture debug;
        writeFile(c.bytes);
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"Time Zones", u"Bias").size(), c.biasKept ? 4u : 1u);
        // Reads leave the file alone.
        EXPECT_EQ(fileText(), c.bytes);
        // The user hears of it on stderr, the programs' debug lines being quiet.
        ::testing::internal::CaptureStderr();
        const bool seeded
            = testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"OnOff", 1);
        const std::string told = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(seeded);
        EXPECT_NE(told.find("registry.reg could not be read whole"), std::string::npos) << told;
        EXPECT_NE(told.find("it is kept as registry.reg.unread"), std::string::npos) << told;
        std::ifstream kept(root + "/registry.reg.unread", std::ios::binary);
        std::stringstream keptBytes;
        keptBytes << kept.rdbuf();
        EXPECT_EQ(keptBytes.str(), c.bytes);
        EXPECT_NE(told.find(platform::toUtf8(c.why)), std::string::npos) << told;
        EXPECT_EQ(told.find(" 1 such line"), std::string::npos) << told;
        // The new file holds what was read and the change, and is set aside
        // no more.
        ASSERT_TRUE(
            testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"OnOff", 0));
        EXPECT_FALSE(fs::exists(root + "/registry.reg.unread-2"));
        platform::registry::reload();
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"OnOff"),
            (std::vector<BYTE> { 0, 0, 0, 0 }));
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"Time Zones", u"Bias").size(), c.biasKept ? 4u : 1u);
    }

    // A second damaged file finds the first name taken.
    writeFile(random);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"OnOff", 1));
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("kept as registry.reg.unread-2"), std::string::npos);
    EXPECT_TRUE(fs::exists(root + "/registry.reg.unread-2"));
}

TEST_F(RegistryTest, AValueOverTheBoundIsRefused)
{
    testsupport::DebugCapture debug;
    std::vector<BYTE> big(platform::registry::kMaxValueBytes + 1, 7);
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Big", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExW(key, u"Blob", 0, REG_BINARY, big.data(), DWORD(big.size())), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(debug.contains(u"\"Blob\" of 1048577 bytes is refused")) << platform::toUtf8(debug.text());
    big.pop_back();
    EXPECT_EQ(RegSetValueExW(key, u"Blob", 0, REG_BINARY, big.data(), DWORD(big.size())), ERROR_SUCCESS);
    RegCloseKey(key);
    platform::registry::reload();
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Big", u"Blob"), big);
}

// A run of changes in a batch is written once, when the batch ends: until
// then the file stays as it was.
TEST_F(RegistryTest, ABatchOfChangesIsWrittenOnce)
{
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"OnOff", 1));
    const std::string before = fileText();
    struct stat first { };
    ASSERT_EQ(::stat((root + "/registry.reg").c_str(), &first), 0);
    {
        platform::registry::WriteBatch batch;
        for (DWORD i = 0; i < 8; ++i)
            ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"ControlPanel\\Backlight",
                (u"Value" + std::u16string(1, char16_t(u'0' + i))).c_str(), i));
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"Value7"),
            (std::vector<BYTE> { 7, 0, 0, 0 }));
        struct stat during { };
        ASSERT_EQ(::stat((root + "/registry.reg").c_str(), &during), 0);
        EXPECT_EQ(during.st_ino, first.st_ino);
        EXPECT_EQ(fileText(), before);
    }
    platform::registry::reload();
    for (DWORD i = 0; i < 8; ++i)
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"ControlPanel\\Backlight",
                      (u"Value" + std::u16string(1, char16_t(u'0' + i))).c_str()),
            (std::vector<BYTE> { BYTE(i), 0, 0, 0 }));
}

// Another program's write, as the registry makes it: a new file renamed over
// the old one.
void writeAsAnotherProgram(const std::string& root, const std::string& text)
{
    const std::string temp = root + "/other-program.tmp";
    std::ofstream(temp, std::ios::binary) << text;
    fs::rename(temp, root + "/registry.reg");
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<BYTE> dword(DWORD v) { return { BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24) }; }

// Two programs share one registry: a write carries only the writer's own
// changes onto the file as another program left it, and opening a key shows
// what the other program wrote. Within a batch, the keys made and the values
// set stay through another program's write and go with the batch's end.
TEST_F(RegistryTest, AnotherProgramsWritesAreSeenAndKept)
{
    const char16_t* timeouts = u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts";
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, timeouts, u"BattSuspend", 300));
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"OnOff", 1));
    HKEY open;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, 0, &open), ERROR_SUCCESS);

    std::string other = fileText();
    const std::size_t at = other.find("dword:0000012c");
    ASSERT_NE(at, std::string::npos) << other;
    other.replace(at, 14, "dword:00000258"); // 600
    other += "[HKEY_CURRENT_USER\\Other]\n\"Made\"=dword:00000001\n";
    writeAsAnotherProgram(root, other);

    // Opening a key shows the other program's values.
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, timeouts, u"BattSuspend"), dword(600));
    // This program's own change goes onto the file as it is now; the key
    // opened before stays open.
    DWORD zero = 0;
    EXPECT_EQ(RegSetValueExW(open, u"OnOff", 0, REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4), ERROR_SUCCESS);
    platform::registry::reload();
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, timeouts, u"BattSuspend"), dword(600));
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Other", u"Made"), dword(1));
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"OnOff"), dword(0));
    RegCloseKey(open);

    {
        platform::registry::WriteBatch batch;
        ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Batch\\New", u"Inside", 7));
        std::string during = fileText();
        during.replace(during.find("dword:00000258"), 14, "dword:00000384"); // 900
        writeAsAnotherProgram(root, during);
        // A key opened meanwhile sees both.
        EXPECT_EQ(query(HKEY_LOCAL_MACHINE, timeouts, u"BattSuspend"), dword(900));
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"Batch\\New", u"Inside"), dword(7));
        ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Batch\\New", u"After", 8));
    }
    platform::registry::reload();
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, timeouts, u"BattSuspend"), dword(900));
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Batch\\New", u"Inside"), dword(7));
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Batch\\New", u"After"), dword(8));
}

// A file that could not be read whole stays where it is until the new file
// replaces it: when the new one cannot be written, or the copy cannot be
// made, the old one is still the registry, and the next start finds it. A
// copy kept before is used again, and when every numbered name is taken the
// copy gets a name of its own.
TEST_F(RegistryTest, AFileNotReadWholeIsNeverTakenAway)
{
    const std::string damaged
        = "[HKEY_CURRENT_USER\\Time Zones]\n\"Bias\"=dword:0000003c\n\"Broken\"=dword:12\n";
    writeFile(damaged);
    ::testing::internal::CaptureStderr();
    platform::failNextReplaces(1, ERROR_DISK_FULL);
    EXPECT_EQ(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Other", u"v", 1), false);
    std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fileText(), damaged);
    EXPECT_EQ(readBytes(root + "/registry.reg.unread"), damaged);
    EXPECT_NE(
        told.find("registry.reg is not written: There is not enough space on the disk"), std::string::npos)
        << told;

    // The next start: the same file, kept already.
    platform::registry::reload();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Other", u"v", 1));
    told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("kept as registry.reg.unread "), std::string::npos) << told;
    EXPECT_FALSE(fs::exists(root + "/registry.reg.unread-2"));
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Time Zones", u"Bias"), dword(0x3c));

    // Every numbered name taken by other files.
    fs::remove(root + "/registry.reg.unread");
    for (int n = 1; n <= 100; ++n)
        std::ofstream(
            root + "/registry.reg.unread" + (n > 1 ? "-" + std::to_string(n) : ""), std::ios::binary)
            << n;
    writeFile(damaged);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Other", u"v", 2));
    told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("kept as registry.reg.unread-"), std::string::npos) << told;
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(root))
        kept += readBytes(entry.path().string()) == damaged;
    EXPECT_EQ(kept, 1);

    // A card that takes no new file: neither the copy nor the write, and the
    // file stays.
    writeFile(damaged);
    ASSERT_EQ(::chmod(root.c_str(), 0555), 0);
    ::testing::internal::CaptureStderr();
    const bool written = testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Other", u"v", 3);
    told = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(written);
        EXPECT_NE(told.find("cannot be kept under another name"), std::string::npos) << told;
        EXPECT_EQ(fileText(), damaged);
    }

    // A card that is full for every user, root too (a file size limit in a
    // process of its own, which takes it as a full card): the copy is kept,
    // the new file is not written, and the user is not told it was.
    writeFile(damaged);
    fs::remove(root + "/registry.reg.unread");
    int toldPipe[2];
    ASSERT_EQ(::pipe(toldPipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(toldPipe[1], 2);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 32, 32 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Other", u"v", 4) ? 1 : 0);
    }
    ::close(toldPipe[1]);
    std::string full;
    char buffer[512];
    for (ssize_t n; (n = ::read(toldPipe[0], buffer, sizeof buffer)) > 0;)
        full.append(buffer, static_cast<std::size_t>(n));
    ::close(toldPipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << full;
    EXPECT_NE(
        full.find("registry.reg is not written: There is not enough space on the disk"), std::string::npos)
        << full;
    EXPECT_EQ(full.find("written anew"), std::string::npos) << full;
    EXPECT_EQ(fileText(), damaged);
    EXPECT_EQ(readBytes(root + "/registry.reg.unread"), damaged);
}

// A line an 8-bit editor saved is read in the device's code page, and the
// file as it was is kept before it is written anew in UTF-8.
TEST_F(RegistryTest, ALineThatIsNotUtf8IsReadInTheCodePageAndTheFileKept)
{
    const std::string edited = "[HKEY_CURRENT_USER\\Probe]\n\"City\"=sz:\"M\xFCnchen\"\n";
    writeFile(edited);
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Probe", u"City"), wide(std::u16string(u"M\u00fcnchen") + u'\0'));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Probe", u"Other", 1));
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("line 2 is not UTF-8 and was read as code page 1252"), std::string::npos) << told;
    EXPECT_EQ(readBytes(root + "/registry.reg.unread"), edited);
    EXPECT_NE(fileText().find("\"City\"=sz:\"M\xC3\xBCnchen\""), std::string::npos) << fileText();
}

// The file as a FAT card or a desktop copy names it is the registry, and is
// written under that name.
TEST_F(RegistryTest, TheFileIsFoundWhateverTheCapitalsOfItsName)
{
    std::ofstream(root + "/REGISTRY.REG", std::ios::binary)
        << "[HKEY_LOCAL_MACHINE\\Time Zones]\n\"Bias\"=dword:0000003c\n";
    platform::registry::reload();
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"Time Zones", u"Bias"), dword(0x3c));
    EXPECT_TRUE(testsupport::seedRegistryDword(HKEY_LOCAL_MACHINE, u"Time Zones", u"Other", 1));
    EXPECT_FALSE(fs::exists(root + "/registry.reg"));
    EXPECT_NE(readBytes(root + "/REGISTRY.REG").find("\"Other\"=dword:00000001"), std::string::npos);
}

// A write that fails says so on stderr, naming the file and the reason, also
// at a batch's end; RegFlushKey writes an open batch's changes.
TEST_F(RegistryTest, FailedWritesAreToldAndAFlushWritesTheBatch)
{
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"K", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    DWORD one = 1;
    ::testing::internal::CaptureStderr();
    platform::failNextReplaces(1, ERROR_DISK_FULL);
    EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_CANTWRITE);
    {
        platform::registry::WriteBatch batch;
        EXPECT_EQ(RegSetValueExW(key, u"w", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
        platform::failNextReplaces(1, ERROR_ACCESS_DENIED);
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        told.find("registry.reg is not written: There is not enough space on the disk"), std::string::npos)
        << told;
    EXPECT_NE(told.find("registry.reg is not written: Access is denied"), std::string::npos) << told;

    {
        platform::registry::WriteBatch batch;
        DWORD two = 2;
        EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), ERROR_SUCCESS);
        EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
        // The batch that failed before goes with it.
        EXPECT_NE(fileText().find("\"w\"=dword:00000001"), std::string::npos) << fileText();
        EXPECT_NE(fileText().find("\"x\"=dword:00000002"), std::string::npos) << fileText();
    }
    RegCloseKey(key);
}

// Another program's write that cannot be read for the moment (no descriptor
// free here) is read at the next call; the next write keeps its values
// rather than setting the file aside as unreadable.
TEST_F(RegistryTest, AnotherProgramsWriteThatCannotBeReadNowIsReadAgain)
{
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Probe", u"Mine", 1));
    writeAsAnotherProgram(root, fileText() + "[HKEY_CURRENT_USER\\Other]\n\"Made\"=dword:00000001\n");

    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit none = old;
    none.rlim_cur = 3; // stdin, stdout and stderr: no descriptor more
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    HKEY open = HKEY();
    const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, u"Probe", 0, 0, &open);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_EQ(opened, ERROR_SUCCESS);
    RegCloseKey(open);

    EXPECT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Probe", u"Mine", 2));
    platform::registry::reload();
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Other", u"Made"), dword(1));
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Probe", u"Mine"), dword(2));
    EXPECT_FALSE(fs::exists(root + "/registry.reg.unread"));
}

// A registry file that is a symbolic link (a desktop tool keeps it so) stays
// one: the file it leads to is written, and another program's write there is
// taken in.
TEST_F(RegistryTest, ARegistryThatIsASymbolicLinkIsWrittenThroughIt)
{
    fs::create_directory(root + "/shared");
    std::ofstream(root + "/shared/device.reg", std::ios::binary)
        << "[HKEY_CURRENT_USER\\Probe]\n\"Old\"=dword:00000001\n";
    ASSERT_EQ(::symlink("shared/device.reg", (root + "/registry.reg").c_str()), 0);
    platform::registry::reload();

    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Probe", u"Mine", 2));
    EXPECT_TRUE(fs::is_symlink(root + "/registry.reg"));
    EXPECT_NE(readBytes(root + "/shared/device.reg").find("\"Mine\"=dword:00000002"), std::string::npos);

    // Another program replaces the file the link leads to.
    std::string other
        = readBytes(root + "/shared/device.reg") + "[HKEY_CURRENT_USER\\Other]\n\"Made\"=dword:00000001\n";
    std::ofstream(root + "/shared/other.tmp", std::ios::binary) << other;
    fs::rename(root + "/shared/other.tmp", root + "/shared/device.reg");
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Probe", u"Mine", 3));
    platform::registry::reload();
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Other", u"Made"), dword(1));
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Probe", u"Old"), dword(1));
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"Probe", u"Mine"), dword(3));
    EXPECT_TRUE(fs::is_symlink(root + "/registry.reg"));
}

// A registry file whose link leads outside the device root, or to no file,
// is refused as every device path is: nothing is read from it, nothing is
// written over it or beside it, and one stderr line says so, however many
// calls meet it.
TEST_F(RegistryTest, ARegistryLinkThatLeavesTheRootIsRefusedAndToldOnce)
{
    const testsupport::TempHostDir outsideDir;
    ASSERT_NE(outsideDir.path(), "");
    const std::string& outside = outsideDir.path();
    const std::string kept = "[HKEY_CURRENT_USER\\Probe]\n\"Old\"=dword:00000001\n";
    struct Case {
        const char* what;
        std::string target;
        const char* why;
    };
    const Case cases[] = {
        { "outside the root", outside + "/device.reg", "leads outside the device root" },
        { "to no file", root + "/gone/device.reg", "leads to no file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root + "/registry.reg");
        std::ofstream(outside + "/device.reg", std::ios::binary) << kept;
        std::ofstream(outside + "/.device.reg.Ab3xZ9", std::ios::binary) << "not ours";
        ASSERT_EQ(::symlink(c.target.c_str(), (root + "/registry.reg").c_str()), 0);

        ::testing::internal::CaptureStderr();
        platform::registry::reload();
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"Probe", u"Old"), std::vector<BYTE> { 0xEE }); // no such key
        EXPECT_FALSE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Probe", u"Mine", 2));
        EXPECT_FALSE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"Probe", u"Mine", 3));
        EXPECT_EQ(query(HKEY_CURRENT_USER, u"Probe", u"Mine"), std::vector<BYTE> { 0xEE });
        const std::string told = ::testing::internal::GetCapturedStderr();

        const std::string line = "registry.reg is neither read nor written: it is a symbolic link that ";
        EXPECT_NE(told.find(line + c.why), std::string::npos) << told;
        EXPECT_EQ(told.find("registry.reg", told.find(line) + line.size()), std::string::npos) << told;
        EXPECT_TRUE(fs::is_symlink(root + "/registry.reg"));
        EXPECT_EQ(readBytes(outside + "/device.reg"), kept);
        EXPECT_TRUE(fs::exists(outside + "/.device.reg.Ab3xZ9"));
        EXPECT_FALSE(fs::exists(root + "/gone"));
    }
}

// What writes killed before their rename left beside the file goes at the
// next start; a temporary file a write still holds stays.
TEST_F(RegistryTest, LeftoverTemporaryFilesGoAtTheStart)
{
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"K", u"v", 1));
    std::ofstream(root + "/.registry.reg.Ab3xZ9", std::ios::binary) << "half";
    std::ofstream(root + "/.registry.reg.held01", std::ios::binary) << "being written";
    std::ofstream(root + "/.registry.reg.notmine", std::ios::binary) << "other";
    const int held = ::open((root + "/.registry.reg.held01").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    platform::registry::reload();
    EXPECT_EQ(query(HKEY_CURRENT_USER, u"K", u"v"), dword(1));
    EXPECT_FALSE(fs::exists(root + "/.registry.reg.Ab3xZ9"));
    EXPECT_TRUE(fs::exists(root + "/.registry.reg.held01"));
    EXPECT_TRUE(fs::exists(root + "/.registry.reg.notmine"));
    ::close(held);
}

} // namespace
