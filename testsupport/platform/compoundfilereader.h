// Reads a compound file (header, FAT, DIFAT, mini FAT, directory) to check
// what the structured-storage writer produced. Every field is read through
// the bounded byte reader; a malformed file is refused as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class CompoundFileReader {
public:
    struct Entry {
        std::u16string name;
        std::uint8_t type = 0; // 1 storage, 2 stream, 5 root
        std::uint8_t color = 0; // 0 red, 1 black
        std::uint32_t left = 0, right = 0, child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    // False (and nothing kept) when the bytes are not a well-formed file:
    // bad signature or version, chains out of range, looping or too short
    // for their sizes, a directory tree that is not a search tree.
    bool parse(const std::vector<std::uint8_t>& bytes);
    bool parseFile(const std::string& hostPath);

    std::uint32_t fatSectors() const { return m_fatSectors; }
    std::uint32_t difatSectors() const { return m_difatSectors; }
    const std::vector<Entry>& entries() const { return m_entries; }
    // The bytes of a stream of the root storage, found by name (without
    // regard to ASCII case).
    std::optional<std::vector<std::uint8_t>> stream(const std::u16string& name) const;

private:
    std::optional<std::vector<std::uint8_t>> readChain(
        std::uint32_t start, std::uint64_t size, bool mini) const;

    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_miniFat;
    std::vector<std::uint8_t> m_miniStream;
    std::vector<Entry> m_entries;
    std::uint32_t m_fatSectors = 0;
    std::uint32_t m_difatSectors = 0;
};

} // namespace testsupport
