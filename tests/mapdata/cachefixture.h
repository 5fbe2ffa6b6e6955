// The fixtures that cache_test.cpp and cache_threads_test.cpp share.
#pragma once

#include "mapdata/cache/blockcache.h"

#include "mapdata/cache/bufferedfile.h"
#include "mapdata/cache/memmappedfile.h"
#include "mapdata/cache/plainfile.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/files/fileapi.h"
#include "platform/modules/cesfs.h"
#include "platform/modules/modules.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kPage = 8192;

// A page's bytes: its number in every byte, offset by a seed per file.
std::string pageBytes(std::uint32_t page, char seed = 'A', std::uint32_t size = kPage)
{
    return std::string(size, static_cast<char>(seed + page));
}

// A cached file without a backing file. Its loads can be made to fail; it
// counts loads and releases.
class FakeFile final : public CachedFile {
public:
    FakeFile(LruCache* lru, const WCHAR* path, std::uint32_t pages, std::uint32_t pageSize = kPage)
        : CachedFile(lru, path, pageSize)
    {
        m_blockBytes = pageSize;
        m_pageCount = pages;
        m_open = true;
    }
    ~FakeFile() override { close(); }

    BYTE* loadBlock(std::uint32_t page) override
    {
        ++loads;
        if (failing)
            return nullptr;
        auto* data = new BYTE[m_pageSize];
        std::memset(data, static_cast<int>(page & 0xFF), m_pageSize);
        return data;
    }
    void releaseBlock(BYTE* data, std::uint32_t) override
    {
        ++releases;
        delete[] data;
    }
    void close() override
    {
        forgetBlocks();
        m_open = false;
    }
    bool isOpen() const override { return m_open; }
    PageHandle getPage(std::uint32_t page) override { return lookup(page); }

    std::atomic<int> loads { 0 };
    std::atomic<int> releases { 0 };
    std::atomic<bool> failing { false };
};

} // namespace
