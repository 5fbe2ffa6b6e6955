/*
 * Builds the table as text in memory, escaping in UTF-16 and converting each string to UTF-8, then
 * writes it to disk in one go.
 */
#include "testsupport/platform/languagetable.h"

#include "platform/text/text.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

std::string languageTableText(std::initializer_list<std::pair<UINT, std::u16string_view>> strings)
{
    std::string out;
    for (const auto& [id, text] : strings) {
        out += std::to_string(id);
        out.push_back('\t');
        std::u16string escaped;
        for (char16_t c : text) {
            // A raw tab or line break would split the entry, and the backslash is doubled so that
            // an escape stays distinct from literal text.
            switch (c) {
            case u'\n':
                escaped += u"\\n";
                break;
            case u'\r':
                escaped += u"\\r";
                break;
            case u'\t':
                escaped += u"\\t";
                break;
            case u'\\':
                escaped += u"\\\\";
                break;
            default:
                escaped.push_back(c);
            }
        }
        out += platform::toUtf8(escaped);
        out.push_back('\n');
    }
    return out;
}

bool writeLanguageTable(
    const std::string& hostPath, std::initializer_list<std::pair<UINT, std::u16string_view>> strings)
{
    // Never checked: if the folders cannot be made, opening the stream fails and the result is
    // false.
    std::error_code ec;
    std::filesystem::path path(hostPath);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out << languageTableText(strings);
    // Closing flushes the buffer, so a late write error still shows in good().
    out.close();
    return out.good();
}

} // namespace testsupport
