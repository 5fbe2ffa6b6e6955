/*
 * Replays RDS groups and NMEA sentences from a text file on a worker thread and keeps the latest
 * decoded values for polling. GpsTmc_Init parses the file into items and starts the thread;
 * replay() waits until an item is due, then handleGroup or handleFix updates the shared
 * GpsTmcModule and posts to the window. Apart from the raw group, a message just tells that
 * something changed, and a getter delivers the value. One mutex guards that state for the thread
 * and the entry points. GpsTmc_Uninit has to join the thread without holding that mutex, and
 * GpsTmc_Init runs it first, so the old thread is gone before the state is reset.
 */
#include "platform/modules/gpstmc.h"

#include "platform/files/program.h"
#include "platform/files/shell.h"
#include "platform/files/wstdio.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/modules/modules.h"
#include "platform/ui/winuser.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One step of the replay: either a single RDS group or a fix made of consecutive NMEA lines, which
// handleFix applies under one lock and with one message.
struct Item {
    bool isFix = false;
    std::array<std::uint16_t, 4> group {};
    std::vector<std::string> sentences; // a fix: its sentences, each ending in CR LF
};

constexpr int kRdsHealthGood = 10;
constexpr DWORD kTmcRecentMs = 30000;
constexpr DWORD kFixSpacingMs = 1000;
// Counts the CR LF, so parseReplay cuts the line itself to 252 characters.
constexpr std::size_t kMaxSentence = 254;
// Size of the caller's array in GpsTmc_GetRdsAF, including the 0 that ends the list, so 24
// frequencies fit.
constexpr int kAfEntries = 25;

// The lock guards the other fields. Several received values exist twice: as a working buffer
// filled piece by piece (ps, rt, afCollect) and as the last announced value (postedName,
// radiotext, afList). The getters hand out the second.
struct GpsTmcModule {
    std::mutex lock;
    // Replay
    std::vector<Item> items;
    // Thread and stop event are both null after GpsTmc_Uninit and after a failed GpsTmc_Init.
    HANDLE thread = nullptr;
    HANDLE stop = nullptr;
    HWND window = nullptr;
    // Tuner and reception state
    int frequency = 0;
    bool anyGroup = false;
    bool tmcSeen = false;
    bool tmc8aSeen = false;
    DWORD last8a = 0;
    int pi = 0;
    std::array<char16_t, 8> ps {};
    // Bit n is set once character pair n has arrived; 0xF means that the eight characters are
    // there.
    unsigned psSegments = 0;
    int postedPi = -1;
    std::u16string postedName;
    bool stationPosted = false;
    std::array<char16_t, 64> rt {};
    unsigned rtSegments = 0;
    // -1 equals neither value of the text A/B flag, so the first radio text group counts as a
    // change and starts a fresh buffer.
    int rtAb = -1;
    std::u16string radiotext;
    std::vector<int> afCollect;
    // 0 while no list is being collected; addAf then ignores frequency codes until the next count
    // code.
    int afExpected = 0;
    std::vector<int> afList;
    std::string gga, vtg, rmc;
    int params[256] {};
    std::vector<WORD> validLtns;
};

GpsTmcModule& gpsTmc()
{
    static platform::NeverDestroyed<GpsTmcModule> m;
    return *m;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One line of the replay file; false when it is neither a group nor a sentence.
bool parseGroup(const std::string& line, std::array<std::uint16_t, 4>& group)
{
    // The length tells the two forms apart. A comment line that happens to have 10 or 16
    // characters still fails below, as "#" and "%" are no hexadecimal digits.
    if (line.size() != 16 && line.size() != 10)
        return false;
    std::uint64_t value = 0;
    for (char c : line) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        value = value << 4 | static_cast<unsigned>(d);
    }
    // The ten digits fill the low 40 bits, so only the high byte of block B is left to set:
    // "0512345678" gives A 0, B 0x8005, C 0x1234, D 0x5678.
    if (line.size() == 10)
        value |= 0x80ULL << 40; // a group 8A: block A 0, block B 0x80..
    for (int i = 0; i < 4; ++i)
        group[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(value >> (48 - 16 * i));
    return true;
}

// Collects consecutive "$" lines into one fix. Any other line between them, even an empty one or a
// comment, clears inFix, so the next "$" line opens a new fix. The last line may lack its line
// end.
std::vector<Item> parseReplay(const std::string& text)
{
    std::vector<Item> items;
    bool inFix = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos)
            eol = text.size();
        std::string line = text.substr(at, eol - at);
        at = eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '$') {
            if (!inFix) {
                Item fix;
                fix.isFix = true;
                items.push_back(fix);
            }
            inFix = true;
            // Cut before the CR LF is added, so an overlong sentence still ends in them: 300
            // characters become 252 + 2 = 254 bytes.
            if (line.size() > kMaxSentence - 2)
                line.resize(kMaxSentence - 2);
            items.back().sentences.push_back(line + "\r\n");
            continue;
        }
        inFix = false;
        Item item;
        if (parseGroup(line, item.group))
            items.push_back(item);
    }
    return items;
}

// RDS characters: printable ASCII as it is, the letters of German and
// Austrian stations through the RDS basic table, "?" for the rest.
char16_t rdsChar(std::uint8_t c)
{
    if (c >= 0x20 && c <= 0x7E)
        return c;
    switch (c) {
    case 0x80:
        return u'á';
    case 0x81:
        return u'à';
    case 0x82:
        return u'é';
    case 0x83:
        return u'è';
    case 0x8D:
        return u'ß';
    case 0x91:
        return u'ä';
    case 0x97:
        return u'ö';
    case 0x99:
        return u'ü';
    case 0xD1:
        return u'Ä';
    case 0xD7:
        return u'Ö';
    case 0xD9:
        return u'Ü';
    default:
        return u'?';
    }
}

// Call with the lock held. Posting does not wait for the window's thread; a send could deadlock
// here, as that thread may itself be waiting for the lock in a getter.
void post(GpsTmcModule& m, UINT message, WPARAM w, LPARAM l)
{
    if (m.window)
        PostMessageW(m.window, message, w, l);
}

// Takes one code byte of a 0A group. 225 to 249 announce a list of 1 to 25 frequencies and restart
// the collection; 1 to 204 are frequencies; other codes are ignored. Example: 226 expects two,
// then 10 adds 875 + 10 = 885, which is 88.5 MHz.
void addAf(GpsTmcModule& m, int code)
{
    if (code >= 225 && code <= 249) {
        m.afExpected = code - 224;
        m.afCollect.clear();
        return;
    }
    if (code < 1 || code > 204 || m.afExpected == 0)
        return;
    const int f = 875 + code;
    for (int x : m.afCollect)
        if (x == f)
            return;
    m.afCollect.push_back(f);
    if (static_cast<int>(m.afCollect.size()) == m.afExpected) {
        // The comparison includes the order, so the same frequencies sent in another order count
        // as a new list.
        if (m.afCollect != m.afList) {
            m.afList = m.afCollect;
            post(m, platform::gpstmc::kAltFrequencyMessage, 0, 0);
        }
        m.afExpected = 0;
        m.afCollect.clear();
    }
}

// Decodes one group into the shared state; the caller holds the lock. The upper four bits of block
// B give the group type and bit 0x0800 the version, so B 0x8005 is type 8, version A.
void handleGroup(GpsTmcModule& m, const std::array<std::uint16_t, 4>& g)
{
    const std::uint16_t a = g[0], b = g[1], c = g[2], d = g[3];
    m.anyGroup = true;
    post(m, platform::gpstmc::kGroupMessage, static_cast<WPARAM>(a | static_cast<std::uint32_t>(b) << 16),
        static_cast<LPARAM>(c | static_cast<std::uint32_t>(d) << 16));
    const int type = b >> 12;
    const bool versionB = (b & 0x0800) != 0;
    if (type == 0) {
        const unsigned segment = b & 3;
        m.pi = a;
        // Segment n holds characters 2n and 2n + 1, the first in the high byte of block D: segment
        // 2 fills ps[4] and ps[5].
        m.ps[segment * 2] = rdsChar(static_cast<std::uint8_t>(d >> 8));
        m.ps[segment * 2 + 1] = rdsChar(static_cast<std::uint8_t>(d));
        m.psSegments |= 1U << segment;
        if (m.psSegments == 0xF) {
            std::u16string name(m.ps.begin(), m.ps.end());
            // psSegments stays full after the first complete name, so from then on a single group
            // that changes the PI or a character pair is enough to post again.
            if (!m.stationPosted || m.postedPi != m.pi || m.postedName != name) {
                m.stationPosted = true;
                m.postedPi = m.pi;
                m.postedName = name;
                post(m, platform::gpstmc::kStationMessage, 0, 0);
            }
        }
        // In a 0B group block C repeats the PI, so reading it as two frequency codes would corrupt
        // the list.
        if (!versionB) {
            addAf(m, c >> 8);
            addAf(m, c & 0xFF);
        }
    } else if (type == 2 && !versionB) {
        const int ab = (b >> 4) & 1;
        // The sender toggles this flag for a new text. Clearing the segments keeps leftovers of
        // the old text from completing the new one.
        if (ab != m.rtAb) {
            m.rtAb = ab;
            m.rtSegments = 0;
            m.rt.fill(u' ');
        }
        const unsigned segment = b & 15;
        const std::uint8_t chars[4] = { static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c),
            static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d) };
        // The carriage return marks the end of a short text and has to survive; rdsChar would turn
        // it into "?".
        for (unsigned i = 0; i < 4; ++i)
            m.rt[segment * 4 + i] = chars[i] == 0x0D ? u'\r' : rdsChar(chars[i]);
        m.rtSegments |= 1U << segment;
        // Complete when every segment up to the one holding the end is there.
        std::size_t length = 64;
        for (std::size_t i = 0; i < 64; ++i) {
            if (m.rt[i] == u'\r') {
                length = i;
                break;
            }
        }
        // Mask of the segments up to the one with the end mark. An end at index 10 lies in segment
        // 2, so 10 / 4 + 1 = 3 segments are needed and the mask is 7; a text without an end mark
        // needs all 16.
        const unsigned needed = length >= 64 ? 0xFFFFu : (1U << (length / 4 + 1)) - 1;
        if ((m.rtSegments & needed) == needed) {
            std::u16string text(m.rt.begin(), m.rt.begin() + static_cast<std::ptrdiff_t>(length));
            if (text != m.radiotext) {
                m.radiotext = text;
                post(m, platform::gpstmc::kRadiotextMessage, 0, 0);
            }
        }
    } else if (type == 3 && !versionB && c < 0x4000 && d == 0xCD46) {
        m.tmcSeen = true;
    } else if (type == 8 && !versionB) {
        m.tmc8aSeen = true;
        m.last8a = GetTickCount();
    }
}

// Keeps the newest sentence of each of the three kinds; the caller holds the lock. A kind that
// this fix lacks keeps its earlier sentence, and the message is posted even when no sentence
// matched.
void handleFix(GpsTmcModule& m, const Item& fix)
{
    for (const std::string& s : fix.sentences) {
        if (s.size() < 6)
            continue;
        // Skips "$" and the two-letter talker, so "$GPGGA" and "$GNGGA" both count as GGA.
        const std::string id = s.substr(3, 3);
        if (id == "GGA")
            m.gga = s;
        else if (id == "VTG")
            m.vtg = s;
        else if (id == "RMC")
            m.rmc = s;
    }
    post(m, platform::gpstmc::kNmeaMessage, 0, 0);
}

// Thread body: runs through the items in a circle until the stop event is set. The list must not
// be empty, as the index is taken modulo its size; GpsTmc_Init refuses an empty one.
DWORD replay(LPVOID)
{
    GpsTmcModule& m = gpsTmc();
    std::vector<Item> items;
    HANDLE stop = nullptr;
    {
        std::lock_guard guard(m.lock);
        // A private copy, so the items can be read during the waits without the lock.
        items = m.items;
        stop = m.stop;
    }
    const DWORD start = GetTickCount();
    std::uint64_t groups = 0;
    // One spacing in the past, which makes the first fix due at once.
    DWORD lastFix = start - kFixSpacingMs;
    for (std::size_t i = 0;; i = (i + 1) % items.size()) {
        const Item& item = items[i];
        const DWORD now = GetTickCount();
        DWORD due = 0;
        if (item.isFix) {
            due = static_cast<std::int32_t>(now - (lastFix + kFixSpacingMs)) >= 0 ? now
                                                                                  : lastFix + kFixSpacingMs;
        } else {
            // Counted from the start, so rounding does not add up: groups 1, 2 and 3 are due after
            // 87, 175 and 263 ms, group 114 after exactly 10000. Groups held up by a fix are
            // caught up without waiting.
            due = start + static_cast<DWORD>(groups * 10000 / 114);
            ++groups;
        }
        // The signed difference stays right when the tick count wraps around, and is negative for
        // an item that is late.
        const auto wait = static_cast<std::int32_t>(due - now);
        // The event is tested even with a zero timeout, so a replay that is behind can still be
        // stopped.
        if (WaitForSingleObject(stop, wait > 0 ? static_cast<DWORD>(wait) : 0) == WAIT_OBJECT_0)
            return 0;
        std::lock_guard guard(m.lock);
        if (item.isFix) {
            lastFix = GetTickCount();
            handleFix(m, item);
        } else {
            handleGroup(m, item.group);
        }
    }
}

bool readWholeFile(const std::u16string& path, std::string& out)
{
    WFILE* f = _wfopen(path.c_str(), u"rb");
    if (!f)
        return false;
    char buffer[8192];
    std::size_t n = 0;
    while ((n = platform::crt::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    platform::crt::fclose(f);
    return true;
}

// Forgets what was received; the caller holds the lock. Frequency, parameters and the valid tables
// stay. last8a may stay too, as it counts only while tmc8aSeen is set.
void resetReception(GpsTmcModule& m)
{
    m.anyGroup = m.tmcSeen = m.tmc8aSeen = false;
    m.pi = 0;
    m.ps.fill(u' ');
    m.psSegments = 0;
    m.stationPosted = false;
    m.postedPi = -1;
    m.postedName.clear();
    m.rt.fill(u' ');
    m.rtSegments = 0;
    m.rtAb = -1;
    m.radiotext.clear();
    m.afCollect.clear();
    m.afExpected = 0;
    m.afList.clear();
    m.gga.clear();
    m.vtg.clear();
    m.rmc.clear();
}

// The buffer must have room for max + 1 characters, because the terminator comes after the text.
void copyName(const std::u16string& text, WCHAR* out, std::size_t max)
{
    std::size_t n = std::min(text.size(), max);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = text[i];
    out[n] = 0;
}

// Shared body of the three GpsTmc_ReadRaw functions; `which` selects the sentence. A size of 1
// yields just the terminator and still returns 1 when a sentence is there.
int readSentence(const std::string GpsTmcModule::*which, char* buffer, int size)
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    const std::string& s = m.*which;
    if (s.empty() || !buffer || size <= 0)
        return 0;
    const std::size_t n = std::min(s.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return 1;
}

} // namespace

// Returns 0 on success, 1 without a path, 2 when the file cannot be opened, 3 when it holds no
// usable item and 4 when the event or the thread cannot be created. Just the low byte of the port
// selects the file.
int GpsTmc_Init(HWND window, int port, int, int)
{
    GpsTmc_Uninit();
    std::u16string path;
    if ((port & 0xFF) == 0) {
        WCHAR folder[MAX_PATH];
        if (!SHGetSpecialFolderPath(nullptr, folder, CSIDL_PERSONAL, FALSE))
            return 1;
        path = std::u16string(folder) + u"\\SIMULATE.RDS";
    } else {
        path = platform::tunerPath();
        if (path.empty())
            return 1;
    }
    std::string text;
    if (!readWholeFile(path, text))
        return 2;
    std::vector<Item> items = parseReplay(text);
    if (items.empty())
        return 3;
    GpsTmcModule& m = gpsTmc();
    {
        std::lock_guard guard(m.lock);
        m.items = std::move(items);
        m.window = window;
        resetReception(m);
        // Manual reset: once set, the event stays set, so the stop cannot be lost between two
        // waits.
        m.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m.stop)
            return 4;
        // The new thread first takes the lock held here, so it starts with the items, window and
        // event complete.
        m.thread = CreateThread(nullptr, 0, replay, nullptr, 0, nullptr);
        if (!m.thread) {
            CloseHandle(m.stop);
            m.stop = nullptr;
            return 4;
        }
    }
    return 0;
}

// May be called without a running replay. Received values stay readable afterwards, until the next
// GpsTmc_Init resets them.
int GpsTmc_Uninit()
{
    GpsTmcModule& m = gpsTmc();
    HANDLE thread = nullptr;
    HANDLE stop = nullptr;
    {
        std::lock_guard guard(m.lock);
        thread = m.thread;
        stop = m.stop;
        m.thread = nullptr;
        m.stop = nullptr;
    }
    // The lock is released before the join: the thread needs it to finish its current item, and
    // waiting while holding it would deadlock.
    if (thread) {
        SetEvent(stop);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(stop);
    }
    std::lock_guard guard(m.lock);
    m.window = nullptr;
    return 0;
}

int GpsTmc_ControlTuner(int command, int value)
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    if (command == 0 || command == 1) {
        m.frequency = value;
    } else {
        // A seek steps by 100 kHz from 876 to 1080 and then wraps to 876; a frequency outside this
        // range, such as the initial 0, also leads to 876.
        m.frequency = (m.frequency < 876 || m.frequency >= 1080) ? 876 : m.frequency + 1;
    }
    // A new tuning: the station is announced again once its name is complete.
    m.psSegments = 0;
    m.stationPosted = false;
    post(m, platform::gpstmc::kFrequencyMessage, command == 0 ? 0 : 1, 0);
    return 0;
}

int GpsTmc_GetTunerFrequency(int* frequency)
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    if (frequency)
        *frequency = m.frequency;
    return 0;
}

int GpsTmc_GetRdsStation(int* pi, WCHAR* name)
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    // After a tuner command, stationPosted is false until the name is complete again, so the
    // caller gets PI 0 and an empty name meanwhile.
    if (pi)
        *pi = m.stationPosted ? m.postedPi : 0;
    if (name)
        copyName(m.stationPosted ? m.postedName : std::u16string(), name, 8);
    return 0;
}

int GpsTmc_GetRdsAF(int* frequencies)
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    if (!frequencies)
        return 0;
    for (int i = 0; i < kAfEntries; ++i)
        frequencies[i] = 0;
    // Leaves at least the last entry 0, as the end of the list, even when 25 frequencies were
    // collected.
    const std::size_t n = std::min<std::size_t>(m.afList.size(), kAfEntries - 1);
    for (std::size_t i = 0; i < n; ++i)
        frequencies[i] = m.afList[i];
    return static_cast<int>(n);
}

int GpsTmc_GetRdsHealth()
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    return m.anyGroup ? kRdsHealthGood : 0;
}

int GpsTmc_GetRadiotext(WCHAR* text)
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    if (text)
        copyName(m.radiotext, text, 64);
    return 0;
}

int GpsTmc_GetRdsTime(void*) { return 0; }

int GpsTmc_ReadRawGGA(char* buffer, int size) { return readSentence(&GpsTmcModule::gga, buffer, size); }
int GpsTmc_ReadRawVTG(char* buffer, int size) { return readSentence(&GpsTmcModule::vtg, buffer, size); }
int GpsTmc_ReadRawRMC(char* buffer, int size) { return readSentence(&GpsTmcModule::rmc, buffer, size); }

int GpsTmc_GetTmcHealth()
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    if (!m.tmcSeen)
        return 0;
    // The unsigned difference also holds across a wrap of the tick count.
    return m.tmc8aSeen && GetTickCount() - m.last8a < kTmcRecentMs ? 2 : 1;
}

int GpsTmc_SetParam(int id, int value)
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    // The mask keeps the index inside the array; ids 256 apart share a slot.
    m.params[id & 0xFF] = value;
    return 0;
}

int GpsTmc_GetParam(int id)
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    return m.params[id & 0xFF];
}

int GpsTmc_DefineValidLtns(const WORD* tables, int count)
{
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    m.validLtns.assign(tables, tables + (tables && count > 0 ? count : 0));
    return 0;
}

namespace platform::gpstmc {

void resetForTests()
{
    // Before taking the lock, as GpsTmc_Uninit locks the same non-recursive mutex.
    GpsTmc_Uninit();
    GpsTmcModule& m = gpsTmc();
    std::lock_guard guard(m.lock);
    resetReception(m);
    m.items.clear();
    m.frequency = 0;
    m.last8a = 0;
    std::fill(std::begin(m.params), std::end(m.params), 0);
    m.validLtns.clear();
}

void registerModule()
{
    using platform::modules::entryPoint;
    platform::modules::registerBuiltin(u"gpstmc.dll",
        {
            { u"GpsTmc_Init", entryPoint(GpsTmc_Init) },
            { u"GpsTmc_Uninit", entryPoint(GpsTmc_Uninit) },
            { u"GpsTmc_ControlTuner", entryPoint(GpsTmc_ControlTuner) },
            { u"GpsTmc_GetTunerFrequency", entryPoint(GpsTmc_GetTunerFrequency) },
            { u"GpsTmc_GetRdsStation", entryPoint(GpsTmc_GetRdsStation) },
            { u"GpsTmc_GetRdsAF", entryPoint(GpsTmc_GetRdsAF) },
            { u"GpsTmc_GetRdsHealth", entryPoint(GpsTmc_GetRdsHealth) },
            { u"GpsTmc_GetRadiotext", entryPoint(GpsTmc_GetRadiotext) },
            { u"GpsTmc_GetRdsTime", entryPoint(GpsTmc_GetRdsTime) },
            { u"GpsTmc_ReadRawGGA", entryPoint(GpsTmc_ReadRawGGA) },
            { u"GpsTmc_ReadRawVTG", entryPoint(GpsTmc_ReadRawVTG) },
            { u"GpsTmc_ReadRawRMC", entryPoint(GpsTmc_ReadRawRMC) },
            { u"GpsTmc_GetTmcHealth", entryPoint(GpsTmc_GetTmcHealth) },
            { u"GpsTmc_SetParam", entryPoint(GpsTmc_SetParam) },
            { u"GpsTmc_GetParam", entryPoint(GpsTmc_GetParam) },
            { u"GpsTmc_DefineValidLtns", entryPoint(GpsTmc_DefineValidLtns) },
        });
}

} // namespace platform::gpstmc
