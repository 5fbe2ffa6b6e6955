/*
 * Turns sentences into wave names on the calling thread and plays them on a speaker thread. The
 * names enter a locked queue and a wake event rouses the thread, which takes them one at a time,
 * reads each wave from the mounted container into one reused buffer, plays it and reports the
 * outcome to the observer. Both sides share one SpeakerState that must outlive the thread: init
 * publishes it only once the thread exists, and stop joins the thread before freeing it.
 */
#include "guidance/waveplayer.h"

#include "foundation/debugtrace.h"
#include "foundation/heap.h"
#include "mapdata/storage/sfsfile.h"
#include "platform/device/sound.h"
#include "platform/kernel/kernel.h"

#include <new>
#include <utility>

namespace {

// The container opens of a wave: read, shared for reading, existing file,
// sequential.
constexpr unsigned kReadAccess = 0;
constexpr unsigned kWaveShareRead = 1;
constexpr unsigned kWaveOpenExisting = 2;
constexpr unsigned kWaveSequential = 1;

std::u16string_view trimBlanks(std::u16string_view text)
{
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return text;
}

// Accepts null and a half-built state, as init passes when an allocation failed. The speaker
// thread must have ended or never started, because it uses the buffer, the event and the lock that
// go here.
void freeState(SpeakerState* s)
{
    if (!s)
        return;
    heapFree(s->buffer);
    if (s->wakeEvent)
        CloseHandle(s->wakeEvent);
    delete s;
}

} // namespace

std::vector<std::u16string> sentenceWaveNames(std::u16string_view sentence)
{
    std::vector<std::u16string> names;
    std::u16string_view rest = trimBlanks(sentence);
    // For "[Beep] [Attention]" the first cut gives "[Beep", hence "Beep.wav"; the rest, "
    // [Attention]", loses its blank and gives "Attention.wav", after which nothing is left and the
    // loop ends.
    while (!rest.empty()) {
        const std::size_t close = rest.find(u']');
        std::u16string_view piece = rest.substr(0, close);
        if (piece.empty())
            break;
        while (!piece.empty() && piece.front() == u' ')
            piece.remove_prefix(1);
        if (!piece.empty()) {
            // The first character is dropped without being looked at; in a bracketed key it is the
            // "[".
            std::u16string name(piece.substr(1));
            name += u".wav";
            names.push_back(std::move(name));
        }
        if (close == std::u16string_view::npos)
            break;
        rest.remove_prefix(close + 1);
    }
    return names;
}

bool isPlainWaveName(std::u16string_view name)
{
    // The name is appended to the container's folder, so a separator, a colon or ".." could lead
    // out of it.
    if (name.empty() || name.find(u"..") != std::u16string_view::npos)
        return false;
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

WavePlayer::~WavePlayer()
{
    stop();
    SfsLibrary::close(mounts);
}

// An empty folder returns before anything is touched, so a running player goes on. Any later
// failure leaves no player at all, because the old one is stopped first, which waits until its
// queue has been played.
int WavePlayer::init(std::u16string_view folder, std::u16string_view language)
{
    if (folder.empty())
        return 0;
    std::u16string path(folder);
    if (path.back() != u'\\' && path.back() != u'/')
        path += u'\\';
    path += language;
    path += u"_waves.sfs";

    // Only the new language's container may answer for a name: the old one
    // is given up before the new one is mounted.
    stop();
    SfsLibrary::close(mounts);
    if (!SfsLibrary::open(mounts, path.c_str()))
        return 0;

    auto* s = new (std::nothrow) SpeakerState;
    if (s) {
        s->player = this;
        s->buffer = heapMalloc(kBufferBytes);
        s->wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (!s || !s->buffer || !s->wakeEvent || !s->thread.event) {
        // Nothing could ever be played: stay stopped, so that say answers 0.
        freeState(s);
        SfsLibrary::close(mounts);
        return 0;
    }
    // With folder "D:\voice" and language "en" the container is "D:\voice\en_waves.sfs"; this
    // keeps "D:\voice", to which playNext appends each name.
    s->folder = path.substr(0, path.find_last_of(u"\\/"));
    s->thread.thread = CreateThread(nullptr, 0, &WavePlayer::speakerThread, s, 0, &s->thread.threadId);
    if (!s->thread.thread) {
        freeState(s);
        SfsLibrary::close(mounts);
        return 0;
    }
    state = s;
    return 1;
}

int WavePlayer::say(std::u16string_view sentence)
{
    SpeakerState* s = state;
    if (!s)
        return 0;
    std::vector<std::u16string> names = sentenceWaveNames(sentence);
    {
        // One lock for the whole sentence keeps its names together when two threads speak at once.
        ScopedLockGuard guard(s->queueLock);
        for (std::u16string& name : names)
            s->queue.push_back(std::move(name));
    }
    SetEvent(s->wakeEvent);
    return 1;
}

const char* WavePlayer::getStatusText() { return state ? "OK" : "Not OK"; }

int WavePlayer::clear()
{
    SpeakerState* s = state;
    if (!s)
        return 0;
    // Reset before the queue is emptied: a reset afterwards could wipe out the signal for a name
    // queued in between and leave it waiting. A signal that comes too early only wakes the thread
    // to an empty queue.
    ResetEvent(s->wakeEvent);
    std::deque<std::u16string> dropped;
    {
        ScopedLockGuard guard(s->queueLock);
        dropped.swap(s->queue);
    }
    return 1;
}

int WavePlayer::stop()
{
    SpeakerState* s = state;
    if (!s)
        return 0;
    SetEvent(s->thread.event);
    SetEvent(s->wakeEvent);
    // Blocks until the thread has played what is queued; only then may the state be freed.
    s->thread.join();
    state = nullptr;
    freeState(s);
    return 1;
}

void WavePlayer::setPlayObserver(WavePlayObserver observer)
{
    ScopedLockGuard guard(m_observerLock);
    m_observer = std::move(observer);
}

void WavePlayer::report(const WaveEvent& event)
{
    WavePlayObserver observer;
    {
        // Copied under the lock but called outside it, so a slow observer does not hold up
        // setPlayObserver. An observer just replaced may therefore still get one last event.
        ScopedLockGuard guard(m_observerLock);
        observer = m_observer;
    }
    if (observer)
        observer(event);
}

DWORD WavePlayer::speakerThread(LPVOID parameter)
{
    SpeakerState& s = *static_cast<SpeakerState*>(parameter);
    // The stop event stays signalled until this wait takes it, so a stop that
    // arrives while the queue is played is seen on the next turn; everything
    // queued before it is played first.
    const HANDLE events[2] = { s.wakeEvent, s.thread.event };
    bool stopping = false;
    while (!stopping) {
        const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        // With both events signalled the wait answers the lower index, the wake event, so the
        // queue is drained before the stop is seen.
        stopping = woken != WAIT_OBJECT_0;
        for (;;) {
            std::u16string name;
            {
                ScopedLockGuard guard(s.queueLock);
                if (s.queue.empty()) {
                    // Under the lock, so that a name queued after this look
                    // always finds the event set again.
                    ResetEvent(s.wakeEvent);
                    break;
                }
                name = std::move(s.queue.front());
                s.queue.pop_front();
            }
            // Runs without the queue lock, so say and clear need not wait for the wave to end.
            playNext(s, name);
        }
    }
    s.thread.threadId = 0;
    return 0;
}

void WavePlayer::playNext(SpeakerState& s, const std::u16string& name)
{
    WaveEvent event;
    event.name = name;
    if (!isPlainWaveName(name)) {
        DebugTrace(u"WavePlayer: wave name \"%s\" refused\n", name.c_str());
        event.outcome = WaveOutcome::Rejected;
        s.player->report(event);
        return;
    }
    const std::u16string path = s.folder + u"\\" + name;
    SfsFile file;
    if (!file.open(path.c_str(), kReadAccess, kWaveShareRead, kWaveOpenExisting, kWaveSequential)) {
        event.outcome = WaveOutcome::Missing;
        s.player->report(event);
        return;
    }
    const DWORD size = file.size();
    // A wave of exactly 204,800 bytes still fits; one byte more is skipped unread.
    if (size > kBufferBytes) {
        DebugTrace(u"WavePlayer: wave %s skipped: larger than the buffer\n", name.c_str());
        event.outcome = WaveOutcome::TooLarge;
    } else {
        const DWORD got = size == 0 ? 0 : file.read(s.buffer, size);
        if (got == 0) {
            event.outcome = WaveOutcome::NotWave;
        } else {
            // Points into the buffer that the next wave overwrites, so an observer must copy what
            // it wants to keep.
            event.image = s.buffer;
            event.byteCount = got;
            event.outcome
                = PlaySoundMemoryW(s.buffer, got, SND_MEMORY) ? WaveOutcome::Played : WaveOutcome::NotWave;
        }
    }
    (void)file.close();
    s.player->report(event);
}

SpeakerPtr createWavePlayer() { return zeb::adopt<SpeakerPtr>(new (std::nothrow) WavePlayer); }
