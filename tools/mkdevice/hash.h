// A 64-bit content hash (FNV-1a) for change detection: the keys of data sets
// and steps. Not a security measure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace mkdevice {

class ContentHash {
public:
    void add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            m_hash ^= bytes[i];
            m_hash *= 0x100000001b3ull;
        }
    }
    // Large inputs (the executable): eight bytes per step, then the tail.
    void addWords(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            m_hash = (m_hash ^ word) * 0x100000001b3ull;
            m_hash ^= m_hash >> 29;
        }
        add(bytes + i, size - i);
    }
    // A text with its length, so that "ab"+"c" and "a"+"bc" differ.
    void addText(std::string_view text)
    {
        const std::uint64_t size = text.size();
        add(&size, sizeof size);
        add(text.data(), text.size());
    }
    void addValue(std::uint64_t value) { add(&value, sizeof value); }
    std::uint64_t value() const { return m_hash; }
    std::string hex() const;

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ull;
};

// The hash of the running executable: a rebuilt tool reruns every step and
// makes every cached result of its own code anew.
std::uint64_t executableHash();

} // namespace mkdevice
