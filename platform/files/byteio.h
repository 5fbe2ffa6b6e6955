// Little-endian, unaligned access to file bytes: a range-checked reader and a
// growing writer. File structures are always read field by field through these,
// never by overlaying a struct on the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace byteio {

// Unchecked loads for hot paths whose bounds the caller has already checked.
inline std::uint16_t loadU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t loadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t loadU64(const std::uint8_t* p)
{
    return std::uint64_t(loadU32(p)) | (std::uint64_t(loadU32(p + 4)) << 32);
}
inline void storeU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void storeU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
inline void storeU64(std::uint8_t* p, std::uint64_t v)
{
    storeU32(p, std::uint32_t(v));
    storeU32(p + 4, std::uint32_t(v >> 32));
}

// Reads fields from a byte range. A read beyond the end yields 0 and marks the
// reader failed; once failed it stays failed, so a parser may read a whole
// structure and test ok() once at the end.
class ByteReader {
public:
    ByteReader(const void* data, std::size_t size)
        : m_data(static_cast<const std::uint8_t*>(data))
        , m_size(size)
    {
    }

    bool ok() const { return m_ok; }
    std::size_t pos() const { return m_pos; }
    std::size_t size() const { return m_size; }
    std::size_t remaining() const { return m_pos <= m_size ? m_size - m_pos : 0; }

    // Moves to an absolute position; a position beyond the end fails the reader.
    void seek(std::size_t pos)
    {
        if (pos > m_size) {
            m_ok = false;
            pos = m_size;
        }
        m_pos = pos;
    }
    void skip(std::size_t n) { seek(n <= remaining() ? m_pos + n : m_size + 1); }

    std::uint8_t u8() { return take(1) ? m_data[m_pos - 1] : 0; }
    std::uint16_t u16() { return take(2) ? loadU16(m_data + m_pos - 2) : 0; }
    std::uint32_t u24()
    {
        if (!take(3))
            return 0;
        const std::uint8_t* p = m_data + m_pos - 3;
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    }
    std::uint32_t u32() { return take(4) ? loadU32(m_data + m_pos - 4) : 0; }
    std::uint64_t u64() { return take(8) ? loadU64(m_data + m_pos - 8) : 0; }
    std::int16_t i16() { return std::int16_t(u16()); }
    std::int32_t i32() { return std::int32_t(u32()); }

    // Copies n bytes out; fails (copying nothing) when fewer remain.
    bool bytes(void* out, std::size_t n)
    {
        if (!take(n))
            return false;
        if (n)
            std::memcpy(out, m_data + m_pos - n, n);
        return true;
    }

private:
    bool take(std::size_t n)
    {
        if (!m_ok || n > remaining()) {
            m_ok = false;
            return false;
        }
        m_pos += n;
        return true;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

// Appends or patches little-endian fields in a byte vector.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out)
        : m_out(out)
    {
    }

    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u16(std::uint16_t v) { append(&v, 2, storeU16); }
    void u32(std::uint32_t v) { append(&v, 4, storeU32); }
    void u64(std::uint64_t v) { append(&v, 8, storeU64); }
    void i16(std::int16_t v) { u16(std::uint16_t(v)); }
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    void bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        m_out.insert(m_out.end(), b, b + n);
    }
    void zeros(std::size_t n) { m_out.insert(m_out.end(), n, 0); }

    // Writes at an absolute position, growing the vector with zeros as needed.
    void putU16(std::size_t at, std::uint16_t v) { storeU16(room(at, 2), v); }
    void putU32(std::size_t at, std::uint32_t v) { storeU32(room(at, 4), v); }

private:
    template <typename T, typename Store> void append(const T* v, std::size_t n, Store store)
    {
        m_out.resize(m_out.size() + n);
        store(m_out.data() + m_out.size() - n, *v);
    }
    std::uint8_t* room(std::size_t at, std::size_t n)
    {
        if (m_out.size() < at + n)
            m_out.resize(at + n, 0);
        return m_out.data() + at;
    }

    std::vector<std::uint8_t>& m_out;
};

} // namespace byteio
