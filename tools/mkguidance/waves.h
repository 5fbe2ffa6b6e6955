// The wave sets of the guidance configuration: which wave keys a
// configuration can make the sound player open, and one wave file per key,
// spoken by espeak-ng (the tone made by sox), packed into a wave container.
#pragma once

#include "guidance/advisorcsv.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mkguidance {

// The largest wave the sound player's buffer holds, in bytes.
inline constexpr std::size_t kMaxWaveBytes = 204800;

// The keys the callers speak with fixed sentences.
const std::vector<std::string>& fixedWaveKeys();

// True for a key spoken from the key itself: digits, or one letter, either
// optionally followed by " geschlossen" (the closing form).
bool spokenFromKey(std::string_view key);

// The sentence table of a configuration in one language column, as the
// advice generator reads it: "SOA.csv", "SpokenDistances.csv" and
// "RouteNumbers.csv" (a key of an earlier file wins). `files` holds their
// bytes in that order.
AdvisorTextMap sentenceTableFromBytes(const std::vector<std::string>& files, std::uint32_t column);

// The sentence table of a configuration given as a host folder or a ".sfs"
// container, read through the guidance configuration. Makes the path's folder
// the device root. False with `error` ("what: why").
bool readSentenceTable(
    const std::string& hostPath, std::uint32_t column, AdvisorTextMap& table, std::string& error);

// Adds every wave key the sentence table can make the player open: the
// bracketed keys of its sentences, and the keys of route numbers (one to
// three letters, one to four digits, an optional one-letter suffix) and of
// parenthesised numbers of one to four digits, each ending a sentence or not.
void collectWaveKeys(const AdvisorTextMap& sentences, std::set<std::string>& keys);

// A phrase list: key to the text spoken for it. Lines "KEY<TAB>TEXT"; empty
// lines are skipped. False with `error` when it cannot be read or a line has
// no tab.
bool readPhrases(
    const std::string& hostPath, std::map<std::string, std::string>& phrases, std::string& error);

struct WaveOptions {
    std::string voice; // espeak-ng's voice, "de" or "en-gb"
    std::string cacheDir; // empty: no cache
};

struct WaveSet {
    std::size_t waves = 0;
    std::string container; // the wave container's bytes
    // After a failure: true when the keys or phrases were refused (no phrase,
    // a wave too large), false when a program or the file system failed.
    bool rejected = false;
};

// True when the bytes are a whole wave file: the RIFF size is the file's
// length less 8, its chunks end exactly at the file's end, and it holds a
// format chunk and samples. A wave cut by a full card or a file size limit
// after its writer filled in the sizes fails this.
bool waveIsWhole(std::string_view bytes);

// Makes one wave per key ("<key>.wav"; keys that differ only in case share
// one entry, the first in sorted order) and packs them. False with `error`
// naming the key when it has no phrase, a program fails, or a wave exceeds
// kMaxWaveBytes. Only whole waves are taken from the cache and put into it.
bool makeWaves(const std::set<std::string>& keys, const std::map<std::string, std::string>& phrases,
    const WaveOptions& options, WaveSet& out, std::string& error);

} // namespace mkguidance
