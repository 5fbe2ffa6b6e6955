// A file stream over bytes in memory whose first N reads fail, for the read
// retries of the page cache.
#pragma once

#include "foundation/filestream.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace testsupport {

class FailingFileStream final : public IFileStream {
public:
    FailingFileStream(std::vector<std::uint8_t> bytes, int failingReads);

    [[nodiscard]] bool open(const WCHAR* path, int mode) override;
    LONG seek(LONG offset, int origin) override;
    [[nodiscard]] bool read(void* buffer, DWORD count) override;
    [[nodiscard]] bool readBytes(void* buffer, DWORD count) override;
    [[nodiscard]] bool write(const void* buffer, DWORD count) override;
    [[nodiscard]] bool writeBytes(const void* buffer, DWORD count) override;
    bool isOpen() override { return m_open; }
    LONG tell() override { return LONG(m_position); }
    [[nodiscard]] bool close() override;

    // Reads asked so far, failed ones included.
    int reads() const { return m_reads.load(); }
    void setFailingReads(int count) { m_failing = count; }

private:
    std::vector<std::uint8_t> m_bytes;
    int m_failing;
    std::atomic<int> m_reads { 0 };
    std::int64_t m_position = 0;
    bool m_open = true;
};

} // namespace testsupport
