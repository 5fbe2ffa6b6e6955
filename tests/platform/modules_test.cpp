/*
 * Checks the module loader from LoadLibraryW to FreeLibrary for its kinds of module: built-in ones
 * registered by the test, language tables read from a .lng file, a real library file on the
 * device, and the program itself. Device paths such as \Windows lead into a temporary directory,
 * which the tests fill before they load. Loads are counted, so each successful one is paired with
 * a FreeLibrary. The registrations lie outside the fixture and are shared by the whole process.
 */
#include "platform/modules/modules.h"

#include "platform/kernel/lasterror.h"
#include "testsupport/platform/languagetable.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

int add(int a, int b) { return a + b; }
int twice(int a) { return 2 * a; }

class ModulesTest : public ::testing::Test {
protected:
    // Must stay before root, which is initialised from it.
    testsupport::TempDeviceRoot device;
    std::string root = device.path();
};

TEST_F(ModulesTest, BuiltinModulesAreFoundByNameWithoutCaseOrPath)
{
    namespace pm = platform::modules;
    pm::registerBuiltin(
        u"dummy.dll", { { u"Add", pm::entryPoint(add) }, { u"Twice", pm::entryPoint(twice) } });
    // A module that lacks an entry point the caller needs.
    pm::registerBuiltin(u"partial.dll", { { u"Add", pm::entryPoint(add) } });

    HMODULE m = LoadLibraryW(u"\\Windows\\DUMMY.DLL");
    ASSERT_TRUE(m);
    EXPECT_EQ(LoadLibraryW(u"dummy.dll"), m); // loaded again: same module, counted
    // The cast has to repeat the exact signature of the registered function, since the lookup
    // returns an untyped entry point.
    auto addFn = reinterpret_cast<int (*)(int, int)>(GetProcAddressW(m, u"Add"));
    ASSERT_NE(addFn, nullptr);
    EXPECT_EQ(addFn(2, 3), 5);
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(GetProcAddress(m, "Twice"))(4), 8);
    // Cleared first, so that the code read below can only come from this lookup.
    SetLastError(0);
    EXPECT_EQ(GetProcAddressW(m, u"add"), nullptr); // entry names keep their case
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // An ordinal is a small number in place of a pointer to a name. It finds nothing here.
    EXPECT_EQ(GetProcAddressW(m, MAKEINTRESOURCEW(1)), nullptr);

    HMODULE p = LoadLibraryW(u"Partial.dll");
    ASSERT_TRUE(p);
    EXPECT_NE(p, m);
    EXPECT_NE(GetProcAddressW(p, u"Add"), nullptr);
    EXPECT_EQ(GetProcAddressW(p, u"Twice"), nullptr);

    EXPECT_TRUE(FreeLibrary(m));
    // Two loads need two calls of FreeLibrary. After the second the handle is invalid, and lookups
    // through it fail as well.
    EXPECT_NE(GetProcAddressW(m, u"Add"), nullptr); // still loaded once
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddressW(m, u"Add"), nullptr);
    EXPECT_TRUE(FreeLibrary(p));

    // Tests can make a module missing.
    pm::setMissing(u"DUMMY.dll", true);
    SetLastError(0);
    EXPECT_FALSE(LoadLibraryW(u"\\Windows\\dummy.dll"));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // Being missing hides the registration without removing it, so the module loads again without
    // being registered anew.
    pm::setMissing(u"dummy.dll", false);
    m = LoadLibraryW(u"dummy.dll");
    EXPECT_TRUE(m);
    EXPECT_TRUE(FreeLibrary(m));

    // Taken back by hand, because the fixture does not do it and later tests would still find
    // these names.
    pm::unregisterBuiltin(u"dummy.dll");
    pm::unregisterBuiltin(u"partial.dll");
    EXPECT_FALSE(LoadLibraryW(u"dummy.dll"));
    EXPECT_FALSE(LoadLibraryW(u""));
}

TEST_F(ModulesTest, LanguageTablesLoadFromTheLngFileBesideTheRequestedPath)
{
    std::string text
        = testsupport::languageTableText({ { 1, u"M\u00fcnchen\tTab\nLine \\n" }, { 7, u"old" } });
    // Appended by hand, since the helper writes only well-formed lines. Bad lines must be skipped
    // one by one without losing those after them.
    text += "7\tSeven\r\n" // a later line wins, CR LF accepted
            "garbage line\n"
            "\tno number\n"
            "99999999\ttoo large\n"
            "12x\tbad number\n"
            "20\tunknown \\q escape\n"
            "21\t\n"
            "22\ttruncated \xC3"; // cut inside a character, no final line break
    fs::create_directories(root + "/windows");
    {
        // Binary mode keeps the CR LF and the cut character as written. The name differs from the
        // request below in case and extension: the loader looks for the .lng file in place of the
        // .dll.
        FILE* f = std::fopen((root + "/windows/langGER.lng").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    HMODULE lang = LoadLibraryW(u"\\Windows\\LANGger.dll");
    ASSERT_TRUE(lang);

    WCHAR buffer[64];
    // The ü counts as one character, the tab and the line break as one each, and the final
    // backslash and n, escaped in the file, as two: 19 in all.
    EXPECT_EQ(LoadStringW(lang, 1, buffer, 64), 19);
    EXPECT_EQ(std::u16string(buffer), u"M\u00fcnchen\tTab\nLine \\n");
    EXPECT_EQ(LoadStringW(lang, 1, buffer, 4), 3); // at most n - 1 characters
    EXPECT_EQ(std::u16string(buffer), u"M\u00fcn");
    EXPECT_EQ(LoadStringW(lang, 1, buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(LoadStringW(lang, 7, buffer, 64), 5);
    EXPECT_EQ(std::u16string(buffer), u"Seven");
    // An escape that is not known stays in the text with its backslash.
    EXPECT_EQ(LoadStringW(lang, 20, buffer, 64), 17);
    EXPECT_EQ(std::u16string(buffer), u"unknown \\q escape");
    EXPECT_EQ(LoadStringW(lang, 22, buffer, 64), 11);
    EXPECT_EQ(std::u16string(buffer), u"truncated \uFFFD");
    // The line "12x" must not count as string 12, and the empty string 21 looks the same as one
    // that is absent. The x set first shows that a failed load still empties the buffer.
    for (UINT missing : { 2u, 12u, 21u, 65535u }) {
        buffer[0] = u'x';
        EXPECT_EQ(LoadStringW(lang, missing, buffer, 64), 0) << missing;
        EXPECT_EQ(buffer[0], 0);
    }

    // The same strings as a string block resource.
    HRSRC block = FindResourceW(lang, MAKEINTRESOURCEW(1), RT_STRING);
    ASSERT_NE(block, nullptr);
    // A block holds 16 strings, each a 16-bit length followed by its characters. Block 1 covers 0
    // to 15, so only strings 1 and 7 add text: 32 + 24 * 2 = 80 bytes.
    ASSERT_EQ(SizeofResource(lang, block), 16 * 2 + (19 + 5) * 2u);
    auto* words = static_cast<const BYTE*>(LockResource(LoadResource(lang, block)));
    EXPECT_EQ(words[0], 0); // string 0: empty
    EXPECT_EQ(words[2], 19); // string 1: its length, then its characters
    EXPECT_EQ(words[4], 'M');
    // Block 3 would hold strings 32 to 47. None of them exists, so there is no block.
    EXPECT_EQ(FindResourceW(lang, MAKEINTRESOURCEW(3), RT_STRING), nullptr);

    // Another spelling of the path gives the same module and counts as a second load, hence the
    // two releases.
    EXPECT_EQ(LoadLibraryW(u"/windows/langger.dll"), lang);
    EXPECT_TRUE(FreeLibrary(lang));
    EXPECT_TRUE(FreeLibrary(lang));
    EXPECT_FALSE(LoadLibraryW(u"\\Windows\\langENG.dll"));
    EXPECT_FALSE(LoadLibraryW(u"\\Windows\\langGER.lng"));
}

TEST_F(ModulesTest, OutsideModuleLoadsOnlyFromItsExactDevicePath)
{
    SetLastError(0);
    EXPECT_FALSE(LoadLibraryW(u"\\windows\\extmod.dll")); // absent by default
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    fs::create_directories(root + "/Windows");
    fs::create_directories(root + "/Storage Card");
    // Copies also go to the refused places, so that those loads fail because of the path and not
    // for want of a file.
    fs::copy_file(TREKKO_TEST_EXTMOD, root + "/Windows/ExtMod.dll");
    fs::copy_file(TREKKO_TEST_EXTMOD, root + "/extmod.dll");
    fs::copy_file(TREKKO_TEST_EXTMOD, root + "/Storage Card/other.dll");
    for (const char16_t* refused : { u"extmod.dll", u"\\extmod.dll", u"\\Windows\\..\\Windows\\extmod.dll",
             u"\\Storage Card\\other.dll", u"\\windows\\extmod" })
        EXPECT_FALSE(LoadLibraryW(refused)) << std::string(refused, refused + 4);

    // Case and the direction of the slashes do not matter, but folder, name and extension do. A
    // path with ".." is refused even where it leads to the right file.
    HMODULE m = LoadLibraryW(u"/WINDOWS/extmod.DLL");
    ASSERT_TRUE(m);
    auto init = reinterpret_cast<int (*)()>(GetProcAddressW(m, u"TK_Init_V01"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init(), 4711);
    EXPECT_EQ(GetProcAddressW(m, u"TK_Exit_V01"), nullptr);
    EXPECT_EQ(LoadStringW(m, 1, nullptr, 0), 0);
    EXPECT_TRUE(FreeLibrary(m));

    platform::modules::setMissing(u"\\windows\\extmod.dll", true);
    EXPECT_FALSE(LoadLibraryW(u"/Windows/extmod.dll"));
    platform::modules::setMissing(u"\\windows\\extmod.dll", false);
}

TEST_F(ModulesTest, ProgramStringsAndResources)
{
    namespace pm = platform::modules;
    pm::registerProgramStrings({ { 100, u"Route" }, { 101, u"Map" } });
    HMODULE self = GetModuleHandleW(nullptr);
    EXPECT_EQ(self, pm::programModule());
    WCHAR buffer[8];
    // A null module stands for the program itself.
    EXPECT_EQ(LoadStringW(nullptr, 101, buffer, 8), 3);
    EXPECT_EQ(std::u16string(buffer), u"Map");
    EXPECT_EQ(LoadStringW(self, 100, buffer, 3), 2);
    EXPECT_EQ(std::u16string(buffer), u"Ro");

    // Strings 96 to 111 form block 7.
    HRSRC block = FindResourceW(self, MAKEINTRESOURCEW(7), RT_STRING);
    ASSERT_NE(block, nullptr);
    // The block number is the ID divided by 16, plus 1: 100 / 16 + 1 = 7. The 16 lengths take 32
    // bytes, "Route" and "Map" another 8 characters or 16 bytes.
    EXPECT_EQ(SizeofResource(self, block), 32u + 16u);
    pm::registerProgramStrings({ { 102, u"X" } }); // a later registration is seen
    block = FindResourceW(self, MAKEINTRESOURCEW(7), RT_STRING);
    EXPECT_EQ(SizeofResource(self, block), 32u + 18u);

    const BYTE dialog[] = { 1, 2, 3 };
    pm::registerProgramResource(RT_DIALOG, u"Main", dialog);
    pm::registerProgramResource(RT_DIALOG, MAKEINTRESOURCEW(148), dialog);
    // Resource names are found without regard to case, unlike the entry names of a module. The
    // type belongs to the key, so the same name under RT_RCDATA finds nothing.
    HRSRC named = FindResourceW(nullptr, u"MAIN", RT_DIALOG);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(SizeofResource(self, named), 3u);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(self, named)), dialog, 3), 0);
    EXPECT_NE(FindResourceW(self, MAKEINTRESOURCEW(148), RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(149), RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceW(self, u"Main", RT_RCDATA), nullptr);
    // Reports success but unloads nothing, so the handle stays usable.
    EXPECT_TRUE(FreeLibrary(self));
    EXPECT_EQ(LoadStringW(self, 100, buffer, 8), 5); // the program module stays
}

} // namespace
