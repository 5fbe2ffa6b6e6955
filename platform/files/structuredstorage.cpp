/*
 * Builds a compound file in memory and puts it on disk in one step. A storage and its streams
 * share one reference-counted document, whose lock guards the stream bytes and the flag that ends
 * all writing. Streams append to the document; a commit, a revert or the storage's last release
 * sets that flag, and a commit then lays out the sectors, writes a temporary file and renames it.
 * The layout first assigns sector numbers and fills the allocation table, then emits the bytes in
 * that same order, so the two passes must stay in step.
 */
#include "platform/files/structuredstorage.h"

#include "platform/files/byteio.h"
#include "platform/files/fileapi.h"
#include "platform/files/wstdio.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kMiniSectorSize = 64;
// A stream of exactly 4096 bytes already gets whole sectors; one of 4095 goes to the mini stream.
constexpr std::uint32_t kMiniCutoff = 4096;
constexpr std::uint32_t kFree = 0xFFFFFFFFU;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEU;
constexpr std::uint32_t kFatSector = 0xFFFFFFFDU;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFCU;
constexpr std::uint32_t kNoStream = 0xFFFFFFFFU;
// FAT sector numbers that fit in the header; further ones go to DIFAT sectors, 127 in each, with
// the last slot used as the link.
constexpr std::uint32_t kHeaderDifat = 109;
constexpr std::uint32_t kEntriesPerSector = kSectorSize / 4;
// Version 3 sector numbers are 32-bit; keep streams well inside that.
constexpr std::uint64_t kMaxStreamSize = 0x7FFFFFFFU;

// Rounds up: 4096 bytes in units of 512 give 8, 4097 give 9, and 0 gives 0.
std::uint32_t sectorsFor(std::uint64_t bytes, std::uint32_t unit)
{
    return std::uint32_t((bytes + unit - 1) / unit);
}

// 0xE9 becomes 0xC9. The division sign 0xF7 lies inside the range but is no letter, and 0xFF stays
// as it is because its capital is outside Latin-1.
char16_t upper(char16_t c)
{
    // Names compare without regard to case; ASCII and Latin-1 cover the names
    // this system writes.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return char16_t(c - 0x20);
    return c;
}

// The directory's sibling order: shorter names first, then by upper case.
bool nameLess(const std::u16string& a, const std::u16string& b)
{
    // Length decides before any letter is compared, so "Z" sorts before "AA".
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i]))
            return upper(a[i]) < upper(b[i]);
    }
    return false;
}

struct StreamData {
    // Keeps the caller's spelling; case is folded only while names are compared.
    std::u16string name;
    std::vector<std::uint8_t> bytes;
};

// The document shared by the storage and its streams.
struct Document {
    std::u16string path;
    // Only grows and is never reordered, so an index into it stays valid as long as the document
    // lives.
    std::vector<StreamData> streams;
    // Guards streams, written and result; holders is atomic and needs no lock.
    std::mutex lock;
    // Starts at 1 for the storage, which therefore never calls hold(); each stream adds one.
    std::atomic<int> holders { 1 };
    // Set by the first commit or revert, even when writing fails, and never cleared. From then on
    // result holds the answer for later commits, so a failed write is not tried again.
    bool written = false;
    HRESULT result = S_OK;

    void hold() { holders.fetch_add(1); }
    // Must not be called with lock held, as the last holder destroys the mutex together with the
    // document.
    void drop()
    {
        if (holders.fetch_sub(1) == 1)
            delete this;
    }
};

struct Node {
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    bool red = false;
};

// A balanced tree over the sorted entries first..last-1 (directory ids
// ids[i]); nodes on the deepest level are red, the others black, which keeps
// every path's black count equal since all but the deepest level are full.
std::uint32_t buildTree(const std::vector<std::uint32_t>& ids, std::size_t first, std::size_t last, int depth,
    int deepest, std::vector<Node>& nodes)
{
    if (first >= last)
        return kNoStream;
    // Four entries put index 2 on top, with two entries to the left and one to the right; the two
    // sides never differ by more than one.
    std::size_t mid = first + (last - first) / 2;
    std::uint32_t id = ids[mid];
    nodes[id].left = buildTree(ids, first, mid, depth + 1, deepest, nodes);
    nodes[id].right = buildTree(ids, mid + 1, last, depth + 1, deepest, nodes);
    // A lone entry is at depth 0 and the deepest level is 0 too; the second test keeps the top
    // node black.
    nodes[id].red = depth == deepest && depth > 0;
    return id;
}

// The number of the deepest level, counted from 0: 1 entry gives 0, 3 give 1, 4 give 2, and no
// entries give -1.
int treeDepth(std::size_t count)
{
    int depth = -1;
    while (count) {
        ++depth;
        count /= 2;
    }
    return depth;
}

// Emits exactly 128 bytes, four entries to a sector. buildFile relies on this, since it adds no
// padding after the directory.
void putEntry(byteio::ByteWriter& w, const std::u16string& name, std::uint8_t type, const Node& node,
    std::uint32_t child, std::uint32_t start, std::uint32_t size)
{
    // CreateStream limits names to 31 characters, so the field of 32 always ends in a zero.
    for (std::size_t i = 0; i < 32; ++i)
        w.u16(i < name.size() ? std::uint16_t(name[i]) : 0);
    // The length in bytes with the terminator: "Root Entry" has 10 characters and gives 22. An
    // unused entry gets 0.
    w.u16(name.empty() ? 0 : std::uint16_t((name.size() + 1) * 2));
    w.u8(type);
    w.u8(node.red ? 0 : 1);
    w.u32(node.left);
    w.u32(node.right);
    w.u32(child);
    w.zeros(16); // class id
    w.u32(0); // state bits
    w.zeros(16); // creation and modification times
    w.u32(start);
    w.u32(size);
    w.u32(0); // high half of the size
}

// Lays the document out as a compound file.
std::vector<std::uint8_t> buildFile(const std::vector<StreamData>& streams)
{
    // Sector order: big streams, mini stream, mini FAT, directory, FAT, DIFAT.
    std::vector<std::uint32_t> starts(streams.size(), kEndOfChain);
    std::vector<std::uint32_t> fat;
    // Each entry links to the next sector: chain(5, 3) appends 6, 7 and the end mark. Calls must
    // follow sector order, because an entry describes the sector whose number is its index, so
    // fat.size() has to equal first.
    auto chain = [&fat](std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? first + i + 1 : kEndOfChain);
    };
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        std::uint64_t size = streams[i].bytes.size();
        if (size >= kMiniCutoff) {
            std::uint32_t count = sectorsFor(size, kSectorSize);
            starts[i] = next;
            chain(next, count);
            next += count;
        }
    }
    std::vector<std::uint32_t> miniFat;
    std::uint32_t miniSectors = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        std::uint64_t size = streams[i].bytes.size();
        // The start of a small stream counts 64-byte units inside the mini stream, not sectors of
        // the file. An empty stream matches neither pass and keeps kEndOfChain.
        if (size > 0 && size < kMiniCutoff) {
            std::uint32_t count = sectorsFor(size, kMiniSectorSize);
            starts[i] = miniSectors;
            for (std::uint32_t k = 0; k < count; ++k)
                miniFat.push_back(k + 1 < count ? miniSectors + k + 1 : kEndOfChain);
            miniSectors += count;
        }
    }
    // Counts whole units: streams of 100 and 10 bytes take 2 and 1 units, which makes 192 bytes.
    std::uint32_t miniStreamSize = miniSectors * kMiniSectorSize;
    std::uint32_t miniStreamStart = kEndOfChain;
    if (miniSectors) {
        // The mini stream is itself an ordinary chain of 512-byte sectors; the root entry records
        // its start and size.
        std::uint32_t count = sectorsFor(miniStreamSize, kSectorSize);
        miniStreamStart = next;
        chain(next, count);
        next += count;
    }
    std::uint32_t miniFatStart = kEndOfChain;
    std::uint32_t miniFatSectors = sectorsFor(miniFat.size(), kEntriesPerSector);
    if (miniFatSectors) {
        miniFatStart = next;
        chain(next, miniFatSectors);
        next += miniFatSectors;
    }
    // One more than the streams, for the root.
    std::uint32_t entries = std::uint32_t(streams.size()) + 1;
    std::uint32_t dirSectors = sectorsFor(entries, kSectorSize / 128);
    std::uint32_t dirStart = next;
    chain(next, dirSectors);
    next += dirSectors;

    std::uint32_t fatSectors = 0;
    std::uint32_t difatSectors = 0;
    // The FAT must also describe its own sectors and the DIFAT's, so its size is found by
    // repetition until nothing changes. With next at 128 the first round asks for 1 sector, the
    // second sees 129 sectors and asks for 2, and the third sees 130 and stops.
    for (;;) {
        std::uint32_t total = next + fatSectors + difatSectors;
        std::uint32_t needFat = sectorsFor(total, kEntriesPerSector);
        std::uint32_t needDifat
            = needFat > kHeaderDifat ? sectorsFor(needFat - kHeaderDifat, kEntriesPerSector - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    std::uint32_t fatStart = next;
    fat.insert(fat.end(), fatSectors, kFatSector);
    next += fatSectors;
    std::uint32_t difatStart = difatSectors ? next : kEndOfChain;
    fat.insert(fat.end(), difatSectors, kDifatSector);
    next += difatSectors;
    // The loop above reserved at least next entries, so this never cuts any; it fills the last FAT
    // sector with free ones.
    fat.resize(std::size_t(fatSectors) * kEntriesPerSector, kFree);

    std::vector<std::uint8_t> out;
    // The header occupies one block ahead of sector 0, so sector n begins at (n + 1) * 512.
    out.reserve(std::size_t(next + 1) * kSectorSize);
    byteio::ByteWriter w(out);
    // Header.
    static const std::uint8_t signature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    w.bytes(signature, 8);
    w.zeros(16);
    w.u16(0x003E);
    w.u16(0x0003);
    w.u16(0xFFFE);
    // This and the next value are the sector sizes as powers of two, 1 << 9 = 512 and 1 << 6 = 64,
    // and must change together with the constants.
    w.u16(9);
    w.u16(6);
    w.zeros(6);
    w.u32(0); // directory sectors (always 0 in version 3)
    w.u32(fatSectors);
    w.u32(dirStart);
    w.u32(0); // transaction signature
    w.u32(kMiniCutoff);
    w.u32(miniFatStart);
    w.u32(miniFatSectors);
    w.u32(difatStart);
    w.u32(difatSectors);
    // These 109 slots bring the header to exactly 512 bytes.
    for (std::uint32_t i = 0; i < kHeaderDifat; ++i)
        w.u32(i < fatSectors ? fatStart + i : kFree);

    // The outer remainder turns a full 512 into 0 when the output already ends on a sector
    // boundary.
    auto pad = [&out, &w]() { w.zeros((kSectorSize - out.size() % kSectorSize) % kSectorSize); };
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].bytes.size() >= kMiniCutoff) {
            w.bytes(streams[i].bytes.data(), streams[i].bytes.size());
            pad();
        }
    }
    if (miniSectors) {
        // Uses the same order and size test as the pass that numbered the mini sectors; otherwise
        // starts would lead to another stream's bytes.
        for (std::size_t i = 0; i < streams.size(); ++i) {
            std::size_t size = streams[i].bytes.size();
            if (size > 0 && size < kMiniCutoff) {
                w.bytes(streams[i].bytes.data(), size);
                w.zeros((kMiniSectorSize - size % kMiniSectorSize) % kMiniSectorSize);
            }
        }
        pad();
    }
    for (std::size_t i = 0; i < std::size_t(miniFatSectors) * kEntriesPerSector; ++i)
        w.u32(i < miniFat.size() ? miniFat[i] : kFree);

    // Directory: the root, then the streams in creation order; their tree
    // hangs below the root.
    std::vector<Node> nodes(entries);
    std::vector<std::uint32_t> sorted;
    // Id 0 is the root, so id i stands for streams[i - 1].
    for (std::uint32_t i = 1; i < entries; ++i)
        sorted.push_back(i);
    std::sort(sorted.begin(), sorted.end(), [&streams](std::uint32_t a, std::uint32_t b) {
        return nameLess(streams[a - 1].name, streams[b - 1].name);
    });
    std::uint32_t top = buildTree(sorted, 0, sorted.size(), 0, treeDepth(sorted.size()), nodes);
    putEntry(w, u"Root Entry", 5, Node {}, top, miniStreamStart, miniStreamSize);
    for (std::uint32_t i = 1; i < entries; ++i) {
        const StreamData& s = streams[i - 1];
        putEntry(w, s.name, 2, nodes[i], kNoStream, starts[i - 1], std::uint32_t(s.bytes.size()));
    }
    // Fills up the last directory sector: 5 streams make 6 entries in 2 sectors, which leaves 2
    // blank ones.
    for (std::uint32_t i = entries; i < dirSectors * (kSectorSize / 128); ++i)
        putEntry(w, u"", 0, Node {}, kNoStream, 0, 0);

    for (std::uint32_t entry : fat)
        w.u32(entry);
    for (std::uint32_t d = 0; d < difatSectors; ++d) {
        for (std::uint32_t k = 0; k < kEntriesPerSector - 1; ++k) {
            // Continues where the header's list ends: the first DIFAT sector starts at index 109,
            // the second at 236.
            std::uint32_t index = kHeaderDifat + d * (kEntriesPerSector - 1) + k;
            w.u32(index < fatSectors ? fatStart + index : kFree);
        }
        w.u32(d + 1 < difatSectors ? difatStart + d + 1 : kEndOfChain);
    }
    return out;
}

std::atomic<std::uint32_t> g_tempCounter { 0 };

// Commit calls this with the document's lock held, so no stream can change while it is laid out.
HRESULT writeDocument(Document& doc)
{
    std::vector<std::uint8_t> bytes = buildFile(doc.streams);
    std::u16string temp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char16_t suffix[32];
        // The counter changes the low bits on each attempt, while the tick count is shifted into
        // the upper 20.
        std::uint32_t n = g_tempCounter.fetch_add(1) ^ (GetTickCount() << 12);
        int len = 0;
        suffix[len++] = u'.';
        suffix[len++] = u'~';
        for (int shift = 28; shift >= 0; shift -= 4)
            suffix[len++] = u"0123456789abcdef"[(n >> shift) & 15];
        temp = doc.path + std::u16string(suffix, len) + u".tmp";
        if (GetFileAttributesW(temp.c_str()) == 0xFFFFFFFFU)
            break;
    }
    WFILE* f = _wfopen(temp.c_str(), u"wb");
    if (!f)
        return STG_E_ACCESSDENIED;
    bool ok = platform::crt::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the expression so that it runs even after a short write. Its result
    // counts too, since buffered bytes may fail only when they are flushed.
    ok = platform::crt::fclose(f) == 0 && ok;
    if (!ok) {
        DeleteFileW(temp.c_str());
        return STG_E_WRITEFAULT;
    }
    if (!MoveFileW(temp.c_str(), doc.path.c_str())) {
        // Read before DeleteFileW, which may replace the last error. The name can be taken by now
        // although StgCreateDocfile found it free, because nothing reserves it in between.
        bool exists = GetLastError() == ERROR_ALREADY_EXISTS;
        DeleteFileW(temp.c_str());
        return exists ? STG_E_FILEALREADYEXISTS : STG_E_ACCESSDENIED;
    }
    return S_OK;
}

class Stream final : public IStream {
public:
    // Takes its own hold on the document, so a stream may outlive its storage; writes then give
    // STG_E_REVERTED.
    Stream(Document* doc, std::size_t index)
        : m_doc(doc)
        , m_index(index)
    {
        doc->hold();
    }
    ULONG AddRef() override { return ULONG(m_refs.fetch_add(1) + 1); }
    ULONG Release() override
    {
        int left = m_refs.fetch_sub(1) - 1;
        if (left == 0) {
            m_doc->drop();
            delete this;
        }
        return ULONG(left);
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        if (written)
            *written = 0;
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_doc->lock);
        if (m_doc->written)
            return STG_E_REVERTED;
        std::vector<std::uint8_t>& bytes = m_doc->streams[m_index].bytes;
        // Tested before anything is appended, so a refused write leaves the stream as it was.
        if (bytes.size() + count > kMaxStreamSize)
            return STG_E_MEDIUMFULL;
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + count);
        if (written)
            *written = count;
        return S_OK;
    }

private:
    ~Stream() override = default;
    Document* m_doc;
    // An index and not a pointer, because adding a stream can move the vector's elements.
    std::size_t m_index;
    std::atomic<int> m_refs { 1 };
};

// Only this exact combination passes; an extra flag is refused as well.
bool validMode(DWORD mode) { return mode == (STGM_READWRITE | STGM_SHARE_EXCLUSIVE); }

class Storage final : public IStorage {
public:
    // Takes over the document's initial hold.
    explicit Storage(Document* doc)
        : m_doc(doc)
    {
    }
    ULONG AddRef() override { return ULONG(m_refs.fetch_add(1) + 1); }
    ULONG Release() override
    {
        int left = m_refs.fetch_sub(1) - 1;
        if (left == 0) {
            // Does nothing more if the document was already committed or reverted. The result is
            // lost here, so a caller that needs it must call Commit first. The lock is free again
            // before drop() runs.
            Commit(STGC_DEFAULT);
            m_doc->drop();
            delete this;
        }
        return ULONG(left);
    }
    HRESULT CreateStream(
        const WCHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) override
    {
        if (!stream)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        if (!name)
            return STG_E_INVALIDPOINTER;
        if (!validMode(mode) || reserved1 || reserved2)
            return STG_E_INVALIDFLAG;
        std::u16string text(name);
        if (text.empty() || text.size() > 31 || text.find_first_of(u"/\\:!") != std::u16string::npos)
            return STG_E_INVALIDNAME;
        std::lock_guard<std::mutex> guard(m_doc->lock);
        if (m_doc->written)
            return STG_E_REVERTED;
        for (const StreamData& s : m_doc->streams) {
            // Names are equal when neither sorts before the other, so "Data" and "DATA" clash.
            if (!nameLess(s.name, text) && !nameLess(text, s.name))
                return STG_E_FILEALREADYEXISTS;
        }
        // The index is the slot that push_back fills below; the lock keeps another call from
        // taking it. A failed allocation leaves the list unchanged.
        auto* created = new (std::nothrow) Stream(m_doc, m_doc->streams.size());
        if (!created)
            return E_OUTOFMEMORY;
        m_doc->streams.push_back(StreamData { text, {} });
        *stream = created;
        return S_OK;
    }
    HRESULT Commit(DWORD) override
    {
        // Held during the whole write, so a concurrent Write waits and then sees the written flag.
        std::lock_guard<std::mutex> guard(m_doc->lock);
        if (!m_doc->written) {
            m_doc->written = true;
            m_doc->result = writeDocument(*m_doc);
        }
        return m_doc->result;
    }
    HRESULT Revert() override
    {
        std::lock_guard<std::mutex> guard(m_doc->lock);
        // After a revert, Commit returns STG_E_REVERTED. A revert after a commit changes nothing
        // and still returns S_OK.
        if (!m_doc->written) {
            m_doc->written = true;
            m_doc->result = STG_E_REVERTED;
        }
        return S_OK;
    }

private:
    ~Storage() override = default;
    Document* m_doc;
    std::atomic<int> m_refs { 1 };
};

} // namespace

// Only checks the name and sets up the objects; the disk is first written at commit.
HRESULT StgCreateDocfile(const WCHAR* name, DWORD mode, DWORD reserved, IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!name || !*name)
        return STG_E_INVALIDNAME;
    if (!validMode(mode) || reserved)
        return STG_E_INVALIDFLAG;
    if (GetFileAttributesW(name) != 0xFFFFFFFFU)
        return STG_E_FILEALREADYEXISTS;
    // Taken at once, before another call can replace it. The lookup is expected to fail here, and
    // only a missing folder is refused.
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND)
        return STG_E_PATHNOTFOUND;
    auto* doc = new (std::nothrow) Document;
    if (!doc)
        return E_OUTOFMEMORY;
    doc->path = name;
    auto* created = new (std::nothrow) Storage(doc);
    if (!created) {
        // The count is still 1, so this frees the document.
        doc->drop();
        return E_OUTOFMEMORY;
    }
    *storage = created;
    return S_OK;
}
