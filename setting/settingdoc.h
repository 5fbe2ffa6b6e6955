// The setting program's document: it loads the program's language table,
// whose texts every window of the program shows, and knows the program's
// folder and its settings file "setting.ini" there.
//
// The language comes from "setting.ini" [Application] "Language" (2 when
// missing): the program folder, "settingLang" and the table's library name
// ("settingLangGER.dll" for 2, which the module loader opens as
// "settingLangGER.lng"). A number outside the table is warned about and
// loads the German one; a table that cannot be loaded leaves every text
// empty, without a message.
#pragma once

#include "platform/mfc/afxwin.h"

#include <string>

namespace setting {

class CSettingDoc : public CDocument {
    DECLARE_DYNCREATE(CSettingDoc)
public:
    CSettingDoc();
    // Frees the language table: the document lives as long as the program.
    ~CSettingDoc() override;

    // The folder of the program file, without or with a "\" at the end;
    // worked out on the first call.
    const std::u16string& getProgramFolder();
    std::u16string getProgramFolder(bool withBackslash);

    HMODULE m_languageLibrary; // null when the table could not be loaded
    std::u16string m_programFolder; // without "\" at the end; empty until asked for
    std::u16string m_settingsPath; // the program folder, "\" and "setting.ini"
};

} // namespace setting
