// The sound player: speaks sentences of bracketed keys ("[Beep] [Attention]")
// as wave files of the current language's wave container
// ("<folder>\<language>_waves.sfs"), one key after the other, each key's wave
// being the key followed by ".wav".
//
// `say` only parses and queues; the speaker thread reads each wave through
// the container into one 204,800-byte buffer and plays it synchronously with
// the bounded PlaySoundMemoryW, so saying never waits for sound. A wave that
// is missing, larger than the buffer or not a wave is skipped. Wave names come
// from sentence keys and, through the route-number keys, from text in the
// map: only plain file names are opened, and only inside the container.
//
// The player serves its current container alone: `init` gives up the mount of
// the previous language before it mounts the new one.
#pragma once

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "foundation/threads.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/wintypes.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The wave names of a sentence, in order: the blanks at both ends go, the text
// is cut at every "]" (cutting ends at the first empty piece), and each piece
// loses its leading blanks and its first character and gains ".wav". A piece
// of blanks only gives no name.
std::vector<std::u16string> sentenceWaveNames(std::u16string_view sentence);

// True for a name the player may open: not empty, no "\", "/" or ":", no
// control character and no "..".
bool isPlainWaveName(std::u16string_view name);

// The speaking interface; the operations without a use answer 0.
class ISpeaker {
public:
    virtual ~ISpeaker() = default;
    // Opens "<folder>\<language>_waves.sfs" and starts the speaker thread;
    // 1, or 0 when the player is left stopped.
    virtual int init(std::u16string_view folder, std::u16string_view language) = 0;
    virtual int reserved3() = 0;
    // Queues the waves of a sentence; 1, or 0 when the player is not started.
    virtual int say(std::u16string_view sentence) = 0;
    virtual const char* getStatusText() = 0;
    // Drops what is queued (a wave that plays ends normally); 0 when not started.
    virtual int clear() = 0;
    virtual int reserved7() = 0;
    // Plays the queue to its end, ends the thread and frees the state; 0
    // when not started.
    virtual int stop() = 0;
    virtual int reserved9() = 0;
    virtual int reserved10() = 0;
    virtual int reserved11() = 0;
    virtual int reserved12() = 0;
};

// What became of one name the speaker thread took from the queue.
enum class WaveOutcome {
    Played,
    Missing, // not in the container, or its size unknown
    TooLarge, // larger than the buffer; nothing was read
    Rejected, // not a plain file name; never opened
    NotWave, // read, but empty or refused by the sound call
};

struct WaveEvent {
    std::u16string name;
    WaveOutcome outcome = WaveOutcome::Missing;
    // The bytes handed to the sound call (null when it was not called);
    // valid only during the observer's call.
    const void* image = nullptr;
    DWORD byteCount = 0;
};

using WavePlayObserver = std::function<void(const WaveEvent&)>;

// The speaking state of a started player, shared by the player and its thread.
struct SpeakerState {
    std::u16string folder; // the container's folder, without a final separator
    ThreadHolder thread; // the speaker thread and its stop event
    std::deque<std::u16string> queue; // wave names, oldest first
    CritSec queueLock; // guards queue; innermost
    HANDLE wakeEvent = nullptr; // manual reset; set while names wait
    void* buffer = nullptr; // kBufferBytes from the program heap
    class WavePlayer* player = nullptr; // the owner, for the observer
};

class WavePlayer final : public ISpeaker {
public:
    static constexpr std::size_t kBufferBytes = 204800;

    WavePlayer() = default;
    // Stops (playing the queue to its end), then gives up the mounts.
    ~WavePlayer() override;
    WavePlayer(const WavePlayer&) = delete;
    WavePlayer& operator=(const WavePlayer&) = delete;

    int init(std::u16string_view folder, std::u16string_view language) override;
    int reserved3() override { return 0; }
    int say(std::u16string_view sentence) override;
    // "OK" while started, "Not OK" while not.
    const char* getStatusText() override;
    int clear() override;
    int reserved7() override { return 0; }
    int stop() override;
    int reserved9() override { return 0; }
    int reserved10() override { return 0; }
    int reserved11() override { return 0; }
    int reserved12() override { return 0; }

    // For tests and tools: called on the speaker thread, outside every lock of
    // the player, once for each name taken from the queue. Empty: none.
    void setPlayObserver(WavePlayObserver observer);

    SpeakerState* state = nullptr;
    SfsMountTable mounts;

private:
    static DWORD speakerThread(LPVOID parameter);
    static void playNext(SpeakerState& s, const std::u16string& name);
    void report(const WaveEvent& event);

    CritSec m_observerLock;
    WavePlayObserver m_observer;
};

using SpeakerPtr = zeb::RefCntPtr<ISpeaker, zeb::MTModel>;

// A new player in a counted pointer with interlocked counts; empty when it
// cannot be allocated.
SpeakerPtr createWavePlayer();
