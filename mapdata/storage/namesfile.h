// The names file of a map (.nam). A name is addressed by its offset (page =
// offset >> 13, position = offset & 0x1FFF, 8192-byte pages); there stands a
// record of one or more pieces, each a length byte, that many bytes of
// code-page text and a language byte, ended by "|". The first piece may begin
// with a marker "/", "\" or "~"; inside a piece "\", "/" and "~" separate
// parts, and a part after "~" is a secondary form.
//
// Records are read through bounds checks: a record that runs past its page
// continues on the next one, and the end of the file's bytes, an empty or
// cut piece, or a NUL ends it. Only the whole pieces before that count.
#pragma once

#include "mapdata/cache/blockcache.h"
#include "mapdata/storage/sfsregistry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace names {
inline constexpr std::uint32_t kPageSize = 8192;
inline constexpr std::uint32_t kNoName = 0xFFFFFFFFu;
inline constexpr std::uint8_t kEnd = '|';
// The language number of the first piece is reported with this added.
inline constexpr std::uint32_t kFirstPieceLanguage = 100;
} // namespace names

struct NameAlternative {
    std::u16string text;
    std::uint32_t language;
};

class NamesFile {
public:
    explicit NamesFile(const BlockCacheHandle& cache);
    virtual ~NamesFile();
    NamesFile(const NamesFile&) = delete;
    NamesFile& operator=(const NamesFile&) = delete;

    // baseName + ".nam", memory-mapped; when that fails and the container
    // registry has containers, read through them. An open file is closed
    // first.
    [[nodiscard]] virtual bool open(std::u16string_view baseName);
    virtual bool isOpen() const;
    // Hands the file back to the block cache.
    virtual void close();
    // The first piece without its marker; with `cut`, only up to a "~", "\"
    // or "/" from its second character on.
    [[nodiscard]] virtual bool readPlain(std::uint32_t offset, std::u16string& out, bool cut);
    // The second name: the text after the record's first "/" (inside the
    // first piece, or at the start of a later piece), followed by every
    // later piece that begins with "/"; false when the record has none.
    [[nodiscard]] virtual bool readAfterSlash(std::uint32_t offset, std::u16string& out);
    // Every piece, joined by "\".
    [[nodiscard]] virtual bool readFull(std::uint32_t offset, std::u16string& out);
    // The parts of every piece that are not secondary forms, each with its
    // piece's language (plus 100 on the first piece). True for any offset
    // but 0xFFFFFFFF.
    [[nodiscard]] virtual bool readAlternatives(std::uint32_t offset, std::vector<NameAlternative>& out);
    // The record's bytes up to and including its "|"; false when it has none.
    [[nodiscard]] virtual bool readRaw(std::uint32_t offset, std::vector<std::uint8_t>& out);
    // The part after the index-th "~" (counted from 0) over all pieces; empty
    // when there is none. False only for 0xFFFFFFFF.
    [[nodiscard]] virtual bool readSecondary(std::uint32_t offset, std::uint32_t index, std::u16string& out);
    [[nodiscard]] virtual bool readName(
        std::uint32_t offset, std::u16string& out, bool afterSlash, bool listMode, bool cut);

private:
    struct Piece {
        std::string bytes;
        std::uint8_t language;
    };
    struct Record {
        std::vector<Piece> pieces;
        std::vector<std::uint8_t> raw;
        bool terminated = false;
    };
    bool readRecord(std::uint32_t offset, Record& record) const;
    // Parts of all pieces as readAlternatives and readSecondary walk them.
    struct Part {
        std::string bytes;
        std::uint8_t language;
        bool first; // of the first piece
        bool secondary;
    };
    static std::vector<Part> partsOf(const Record& record);

    SfsRegistryPtr m_sfs;
    BlockCacheHandle m_cache;
    CachedFileHandle m_file;
};
