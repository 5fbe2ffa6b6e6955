// A stand-in for the optional outside module: built in under its file name
// with the four entry points, and a file at its device path so that the
// document binds it. It keeps the paint records it receives (by value) and
// the taps. Install before the program starts; the destructor takes it out.
#pragma once

#include "app/extmodule.h"
#include "platform/modules/modules.h"
#include "testsupport/views/viewfixture.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

class ExtModDouble {
public:
    explicit ExtModDouble(testsupport::ViewFixture& views)
    {
        clear();
        platform::modules::registerBuiltin(u"extmod.dll",
            { { u"TK_StartExternalPaintNow_V01", platform::modules::entryPoint(&paint) },
                { u"TK_Init_V01", platform::modules::entryPoint(&init) },
                { u"TK_Exit_V01", platform::modules::entryPoint(&exit) },
                { u"TK_Notify_Click_V01", platform::modules::entryPoint(&click) } });
        installed = views.root().root().writeFile(
            std::u16string(platform::modules::kOutsideModulePath), std::string("extmod"));
    }
    ~ExtModDouble() { platform::modules::unregisterBuiltin(u"extmod.dll"); }
    ExtModDouble(const ExtModDouble&) = delete;
    ExtModDouble& operator=(const ExtModDouble&) = delete;

    bool installed = false;

    static std::vector<ExtPaintRecord> paints()
    {
        std::lock_guard guard(lock());
        return paintList();
    }
    static std::vector<std::pair<int, int>> clicks()
    {
        std::lock_guard guard(lock());
        return clickList();
    }
    static void clear()
    {
        std::lock_guard guard(lock());
        paintList().clear();
        clickList().clear();
    }

private:
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<ExtPaintRecord>& paintList()
    {
        static std::vector<ExtPaintRecord> list;
        return list;
    }
    static std::vector<std::pair<int, int>>& clickList()
    {
        static std::vector<std::pair<int, int>> list;
        return list;
    }
    static void paint(ExtPaintRecord record)
    {
        std::lock_guard guard(lock());
        paintList().push_back(record);
    }
    static void click(int x, int y)
    {
        std::lock_guard guard(lock());
        clickList().emplace_back(x, y);
    }
    static void init(void*) { }
    static void exit(void*) { }
};

} // namespace
