/*
 * Reads and writes a small text format whose header line announces how many key lines follow. The
 * parser accepts nothing but bytes the writer would produce for the same set, so a truncated or
 * altered list is refused as a whole.
 */
#include "tools/mkdevice/wavekeylist.h"

namespace mkdevice {

namespace {

constexpr std::string_view kHead = "wave keys ";

} // namespace

bool parseWaveKeyList(std::string_view bytes, std::set<std::string>& keys)
{
    if (bytes.substr(0, kHead.size()) != kHead)
        return false;
    std::size_t at = bytes.find('\n');
    if (at == std::string_view::npos)
        return false;
    const std::string_view count = bytes.substr(kHead.size(), at - kHead.size());
    // Nine digits at most keep the sum below from overflowing. std::to_string writes no leading
    // zeros, so "0" passes and "07" does not.
    if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string_view::npos
        || (count.size() > 1 && count[0] == '0'))
        return false;
    std::size_t expected = 0;
    for (const char digit : count)
        expected = expected * 10 + static_cast<std::size_t>(digit - '0');
    std::set<std::string> read;
    for (++at; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        // Refuses a last line without its newline, and a key beyond the announced count.
        if (end == std::string_view::npos || read.size() == expected)
            return false;
        // In order, each once, as written.
        const std::string_view key = bytes.substr(at, end - at);
        if (!read.empty() && !(*read.rbegin() < key))
            return false;
        read.emplace_hint(read.end(), key);
        at = end + 1;
    }
    if (read.size() != expected)
        return false;
    keys.insert(read.begin(), read.end());
    return true;
}

std::string waveKeyListBytes(const std::set<std::string>& keys)
{
    std::string bytes = std::string(kHead) + std::to_string(keys.size()) + "\n";
    for (const std::string& key : keys) {
        // Such a key would read back as two. The empty result differs from that of an empty set,
        // which is "wave keys 0" and a newline.
        if (key.find('\n') != std::string::npos)
            return {};
        bytes += key;
        bytes += '\n';
    }
    return bytes;
}

} // namespace mkdevice
