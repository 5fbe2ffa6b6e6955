/*
 * Locates the settings file and the language table from the program's folder while the document is
 * constructed, and keeps the table loaded until the destructor. The order is fixed: the folder
 * gives the settings file, the file gives the language number, and the number gives the library's
 * name.
 */
#include "setting/settingdoc.h"

#include "foundation/languagecode.h"
#include "foundation/profile.h"
#include "platform/modules/modules.h"
#include "setting/settingresource.h"

namespace setting {

IMPLEMENT_DYNCREATE(CSettingDoc, CDocument)

CSettingDoc::CSettingDoc()
{
    std::u16string library = getProgramFolder(true) + u"settingLang";
    m_settingsPath = getProgramFolder(true) + u"setting.ini";
    const int language = ProfileReadInt(u"Application", u"Language", m_settingsPath.c_str(), 2);
    const LanguageCode code = languageCodeFor(language);
    if (!code.listed)
        AfxMessageBox(u"Warning - loading default language dll!", MB_OK);
    library += code.library;
    m_languageLibrary = LoadLibraryW(library.c_str());
    // The module loader opens "X.dll" as the table "X.lng".
    const std::size_t dot = library.find_last_of(u'.');
    // Cuts at the last dot, so a dot in a folder's name does no harm.
    m_languageTable = library.substr(0, dot) + u".lng";
}

bool CSettingDoc::hasTexts() const
{
    if (!m_languageLibrary)
        return false;
    // One character is enough to prove a text exists; the first one found ends the search.
    for (UINT id = IDS_TAB_BACKLIGHT; id <= IDS_NEVER; ++id)
        if (!loadText(m_languageLibrary, id, 1).empty())
            return true;
    return false;
}

CSettingDoc::~CSettingDoc()
{
    if (m_languageLibrary)
        FreeLibrary(m_languageLibrary);
}

// The result is kept in m_programFolder; an empty result is not remembered and is worked out again
// on the next call.
const std::u16string& CSettingDoc::getProgramFolder()
{
    if (m_programFolder.empty()) {
        // The program file's folder: the part of its path before the last "\".
        std::u16string withName = resolveProgramPath(u"");
        if (!withName.empty())
            withName.pop_back();
        m_programFolder = std::move(withName);
    }
    return m_programFolder;
}

std::u16string CSettingDoc::getProgramFolder(bool withBackslash)
{
    // A copy, so that the added backslash does not reach the stored folder.
    std::u16string folder = getProgramFolder();
    if (withBackslash)
        folder += u'\\';
    return folder;
}

} // namespace setting
