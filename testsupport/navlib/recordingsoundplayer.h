// A sound player that plays nothing: it keeps the sentences it is given, in
// order, and what it was started with.
#pragma once

#include "navlib/isoundplayer.h"

#include <string>
#include <vector>

class RecordingSoundPlayer final : public ISoundPlayer {
public:
    bool initAnswer = true;
    std::int32_t initFlag = -1;
    std::u16string folder, languageWord;
    std::vector<std::u16string> queue; // said and not yet cleared
    std::vector<std::u16string> said; // everything ever said
    int inits = 0, clears = 0, stops = 0;

    bool init(std::int32_t flag, const char16_t* soundFolder, const char16_t* word) override
    {
        ++inits;
        initFlag = flag;
        folder = soundFolder ? soundFolder : u"";
        languageWord = word ? word : u"";
        return initAnswer;
    }
    void say(const char16_t* sentence) override
    {
        queue.push_back(sentence ? sentence : u"");
        said.push_back(queue.back());
    }
    void clear() override
    {
        ++clears;
        queue.clear();
    }
    void stop() override { ++stops; }
};
