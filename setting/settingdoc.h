// The setting program's document: it loads the program's language table,
// whose texts every window of the program shows, and knows the program's
// folder and its settings file "setting.ini" there.
//
// The language comes from "setting.ini" [Application] "Language" (2 when
// missing): the program folder, "settingLang" and the table's library name
// ("settingLangGER.dll" for 2, which the module loader opens as
// "settingLangGER.lng"). A number outside the table is warned about and
// loads the German one. A table that cannot be loaded, or that holds none
// of the program's texts, ends the program at its start (CSettingApp).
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

    // Whether the language table is there and holds any of the program's
    // texts (strings 3 to 17).
    bool hasTexts() const;

    HMODULE m_languageLibrary; // null when the table could not be loaded
    std::u16string m_languageTable; // the device path of the table's file
    std::u16string m_programFolder; // without "\" at the end; empty until asked for
    std::u16string m_settingsPath; // the program folder, "\" and "setting.ini"
};

} // namespace setting
