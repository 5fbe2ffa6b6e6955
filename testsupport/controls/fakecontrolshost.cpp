/*
 * Supplies the fake host's default keys and letter groups, and ties its registration and language
 * library to its lifetime.
 */
#include "testsupport/controls/fakecontrolshost.h"

#include "platform/modules/modules.h"

#include <new>

namespace testsupport {

FakeControlsHost::FakeControlsHost()
    : keys { { u"Up", 38 }, { u"Down", 40 }, { u"Left", 37 }, { u"Right", 39 }, { u"Return", 13 },
        { u"Back", 195 }, { u"ZoomIn", 193 }, { u"ZoomOut", 194 }, { u"Settings", 197 },
        { u"Destination", 196 }, { u"Quieter", 118 }, { u"Louder", 117 }, { u"Info", 198 } }
    , t9 { u" ", u"ABC2", u"DEF3", u"GHI4", u"JKL5", u"MNO6", u"PQRS7", u"TUV8", u"WXYZ9" }
{
    m_core = new (std::nothrow) FakeNavLibCore;
    // Both members refer to one object: core is what navCore() hands out, m_core keeps the
    // concrete type for fakeCore().
    core = zeb::adopt<NavCore>(m_core);
    setControlsHost(this);
}

FakeControlsHost::~FakeControlsHost()
{
    // A host registered later stays in place.
    if (controlsHost() == this)
        setControlsHost(nullptr);
    if (language)
        FreeLibrary(language);
}

bool FakeControlsHost::loadLanguage(const std::u16string& programFolder)
{
    // Releases the earlier library, so repeated loads stay balanced.
    if (language)
        FreeLibrary(language);
    // Asked for as the library; the module table reads the table beside it.
    const std::u16string path = programFolder + u"\\langENG.dll";
    language = LoadLibraryW(path.c_str());
    return language != nullptr;
}

} // namespace testsupport
