// The signpost codes of a map: "Cookie2Sign.txt" maps a cookie (carried by
// the signpost records) to a list of sign codes, "Sign2Enum.txt" a sign code
// to an enumeration value. Both are text files of the map's signpost folder,
// one entry a line: the number, a tab, then the codes separated by "|" (or
// the enumeration value).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class SignpostCodes {
public:
    SignpostCodes() = default;
    virtual ~SignpostCodes() = default;

    // Reads "Cookie2Sign.txt" of the folder: -1 when it cannot be opened,
    // else the result of closing it (0).
    virtual int loadCookieSigns();
    // Reads "Sign2Enum.txt" of the folder: -1 when it cannot be opened (the
    // entries read last stay), else the result of closing it.
    virtual int loadSignEnums();
    // Keeps a title-cased copy of the folder and loads the cookies; true
    // unless that answered -1. An empty folder answers false at once.
    [[nodiscard]] virtual bool open(std::u16string_view folder);

    // The enumeration value of a sign code (its low 16 bits), or -1. Reads
    // "Sign2Enum.txt" again first, so a change on disk is seen at once.
    int enumOf(std::uint32_t code);

    const std::map<std::uint32_t, std::vector<std::uint16_t>>& cookieSigns() const { return m_cookieSigns; }
    const std::u16string& folder() const { return m_folder; }

private:
    std::map<std::uint32_t, std::vector<std::uint16_t>> m_cookieSigns;
    // Sign code in the low 16 bits, enumeration value in the high 16 bits.
    std::set<std::uint32_t> m_signEnums;
    std::u16string m_folder;
};
