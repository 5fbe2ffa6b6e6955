// Writer of names files (.nam) for tests and the map generator: records of
// pieces (length byte, code-page text, language byte) ended by "|", each kept
// within one 8192-byte page, the file padded to whole pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct NamePiece {
    std::string text; // 8-bit code-page text, 1 to 255 bytes with a marker
    std::uint8_t language = 0;
};

class NamesFileWriter {
public:
    // Adds a record whose first piece begins with `marker` ("/", "\" or "~";
    // 0 for none) and returns its offset; 0xFFFFFFFF (nothing added) when a
    // piece is empty or longer than 255 bytes, or the record exceeds a page.
    std::uint32_t add(const std::vector<NamePiece>& pieces, char marker = 0);

    // The file image, padded to whole pages.
    std::vector<std::uint8_t> bytes() const;
    bool write(const std::string& hostPath) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace testsupport
