// The compact house-number index of a map folder: "Hn1Byte.dcr",
// "Hn2Byte.dcr" and the optional "Hn3Byte.dcr", arrays of 5-, 9- and 13-byte
// records, one per element record of the index file, read through the block
// cache in 8192-byte pages. A record: one byte of two scheme nibbles (0: no
// record in this file), then four values of 1, 2 or 3 bytes.
//
// Element ids below 128 have no record, and neither has a record whose bytes
// do not lie wholly inside its file.
#pragma once

#include "mapdata/cache/blockcache.h"
#include "mapdata/cache/cachedfile.h"
#include "mapdata/storage/housenumber.h"
#include "mapdata/tables/fsrtable.h"

#include <array>
#include <cstdint>

class HouseNumberIndex {
public:
    static constexpr std::uint32_t kPageSize = 8192;
    static constexpr std::uint32_t kFiles = 3;

    explicit HouseNumberIndex(const BlockCacheHandle& cache);
    ~HouseNumberIndex();
    HouseNumberIndex(const HouseNumberIndex&) = delete;
    HouseNumberIndex& operator=(const HouseNumberIndex&) = delete;

    // Opens the files of `folder` in order; the first two are required (false,
    // and closed, without either), the third is optional. Opening again closes
    // first.
    [[nodiscard]] bool open(const WCHAR* folder, TableOpener opener);
    void close();
    bool isOpen() const { return bool(m_files[0].file); }
    bool hasThird() const { return m_hasThird; }

    // The house numbers of element `elementId` from the first file that holds
    // a record for it, appended to `info`'s sides. False when no file does or
    // the index is closed. Not for several threads at once: a record that
    // crosses a page boundary is put together in the index's own buffer.
    [[nodiscard]] bool lookup(std::uint32_t elementId, HouseNumberInfo& info);

    // The record number of an element id; false below 128.
    [[nodiscard]] static bool recordNumber(std::uint32_t elementId, std::uint32_t& number);
    static const WCHAR* fileName(std::uint32_t file);

private:
    struct File {
        CachedFileHandle file;
        std::uint64_t size = 0; // bytes, as found when the file opened
    };
    // The record of `number` in file `f` (0-based), or null when it does not
    // lie wholly inside the file or its page cannot be read. `page` holds the
    // page of a record inside one page.
    const std::uint8_t* recordOf(std::uint32_t f, std::uint32_t number, PageCursor& page);

    BlockCacheHandle m_cache;
    std::array<File, kFiles> m_files;
    bool m_hasThird = false;
    std::array<std::uint8_t, 13> m_crossing {};
};
