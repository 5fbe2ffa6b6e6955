// What the sound player's tests share: wave containers written into the
// temporary device root, a player, and the names and outcomes it reports.
#pragma once

#include "guidance/waveplayer.h"
#include "guidancefixture.h"
#include "platform/device/sound.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/wavwriter.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class WavePlayerFixture : public GuidanceFixture {
protected:
    using Outcomes = std::vector<std::pair<std::string, WaveOutcome>>;

    WavePlayerFixture() { platform::device::resetSound(); }
    ~WavePlayerFixture() override
    {
        speaker = SpeakerPtr();
        platform::device::resetSound();
    }

    // A wave of `frames` 16-bit mono frames at `rate`.
    static std::string wave(std::uint32_t frames, std::uint32_t rate = 16000)
    {
        const std::vector<std::uint8_t> bytes = testsupport::WavWriter(1, rate, 16, frames).bytes();
        return std::string(bytes.begin(), bytes.end());
    }

    // Writes "\sound\<language>_waves.sfs" holding the entries.
    bool writeContainer(const std::string& language, const std::map<std::string, std::string>& entries)
    {
        testsupport::SfsWriter writer;
        for (const auto& [name, bytes] : entries)
            writer.add(name, bytes);
        root.makeDir(u"\\sound");
        return writer.write(
            host(u"\\sound\\" + std::u16string(language.begin(), language.end()) + u"_waves.sfs"));
    }

    // A started player on the container of `language`, its outcomes observed.
    void start(const std::string& language = "english")
    {
        speaker = createWavePlayer();
        ASSERT_TRUE(speaker);
        player()->setPlayObserver([this](const WaveEvent& event) {
            std::lock_guard guard(outcomeLock);
            outcomes.emplace_back(utf8(event.name), event.outcome);
        });
        ASSERT_EQ(speaker->init(u"\\sound", std::u16string(language.begin(), language.end())), 1);
    }

    WavePlayer* player() const { return static_cast<WavePlayer*>(speaker.get()); }

    Outcomes seen()
    {
        std::lock_guard guard(outcomeLock);
        return outcomes;
    }

    // The frame counts of the plays the headless recorder saw, in order.
    static std::vector<std::uint32_t> playedFrames()
    {
        std::vector<std::uint32_t> frames;
        for (const platform::device::SoundRecord& record : platform::device::soundRecords())
            frames.push_back(record.frames);
        return frames;
    }

    SpeakerPtr speaker;
    std::mutex outcomeLock;
    Outcomes outcomes;
};
