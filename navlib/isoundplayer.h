// The sound player as the navigation core uses it: the core, routing and the
// TMC manager reach the guidance player only through this.
#pragma once

#include <cstdint>

class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // Starts the player over the sound folder with the language's sound word.
    virtual bool init(std::int32_t flag, const char16_t* folder, const char16_t* languageWord) = 0;
    // Queues a sentence of sound keys after what is already queued.
    virtual void say(const char16_t* sentence) = 0;
    // Empties the queue.
    virtual void clear() = 0;
    virtual void stop() = 0;
};
