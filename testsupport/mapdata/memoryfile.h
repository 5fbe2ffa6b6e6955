// An IRandomFile over bytes in memory, for tests of the readers that take one.
#pragma once

#include "mapdata/cache/irandomfile.h"

#include <cstdint>
#include <vector>

namespace testsupport {

class MemoryFile : public IRandomFile {
public:
    MemoryFile() = default;
    explicit MemoryFile(std::vector<std::uint8_t> bytes)
        : m_bytes(std::move(bytes))
        , m_open(true)
    {
    }

    bool open(LPCWSTR, unsigned, unsigned, unsigned, unsigned) override
    {
        m_open = true;
        m_pos = 0;
        return true;
    }
    bool isOpen() const override { return m_open; }
    bool close() override
    {
        m_open = false;
        return true;
    }
    DWORD seek(LONG offset, unsigned origin) override;
    DWORD read(void* buffer, DWORD count) override;
    DWORD write(const void* buffer, DWORD count) override;
    DWORD size() override { return DWORD(m_bytes.size()); }
    bool truncate(DWORD length) override
    {
        m_bytes.resize(length);
        return true;
    }

    std::vector<std::uint8_t>& bytes() { return m_bytes; }
    // Number of read calls so far, to show what a reader did not read.
    unsigned reads() const { return m_reads; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_pos = 0;
    bool m_open = false;
    unsigned m_reads = 0;
};

} // namespace testsupport
