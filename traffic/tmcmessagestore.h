// The user-interface side copy of the current traffic messages: one flat
// summary per location-and-event value, with its texts, the class and number
// of its road, and how it relates to the route, handed out as a sorted list.
//
// Fed from the message manager's signals (worker and expiry threads) and from
// the facade (user-interface and scheduler threads); the store lock
// serialises them all.
#pragma once

#include "foundation/critsec.h"
#include "traffic/tmcmessage.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct TmcMessageSummary {
    int state = 2; // 0 or 1 on the route (by the on-route mode), 2 otherwise
    std::uint32_t key = 0xFFFFFFFFu; // the message's location-and-event value
    int countryNumber = 17;
    std::u16string countryText;
    int roadClass = 2; // 0 first class, 1 second class, 2 other
    int roadNumber = -1;
    std::u16string roadText;
    std::u16string stretchText;
    std::u16string eventText;
    bool isBlocking = false;
    TmcClassNameRecordPtr classNames;
};

// One entry of the on-route report: a copy of the summary and its flag,
// which the store always reports as 0.
struct TmcOnRouteEntry {
    TmcMessageSummary summary;
    int flag = 0;
};

class TmcMessageStore {
public:
    TmcMessageStore();
    TmcMessageStore(const TmcMessageStore&) = delete;
    TmcMessageStore& operator=(const TmcMessageStore&) = delete;

    // False, changing nothing, when a summary of the same key exists.
    bool addMessage(TmcMessage& message);
    // False when there is no summary of the key.
    bool removeMessage(const TmcMessage& message);
    // Removes the old summary and adds the new; a blocking message that
    // replaces a blocking one on the route takes over its on-route place.
    bool replaceMessage(const TmcMessage& oldMessage, TmcMessage& newMessage);
    // Rebuilt only when something changed; the vector stays valid until the
    // next rebuild. Called on the user-interface thread only.
    const std::vector<TmcMessageSummary>& getSortedList();
    // A copy of the key's summary; empty when there is none (another
    // thread may just have removed it).
    std::optional<TmcMessageSummary> findSummary(std::uint32_t key);
    // Marks the summaries of the keys by the on-route mode and appends copies
    // of them, each with the flag 0, to `out`; then remembers every key as on
    // the route.
    void markOnRoute(const std::vector<std::uint32_t>& keys, std::vector<TmcOnRouteEntry>& out);
    // Only in on-route mode 2, for a key with a summary.
    void setMessageState(std::uint32_t key, int state);
    // Resets the on-route keys' states and forgets them; summaries stay.
    void clear();
    void setOnRouteMode(int mode);
    // The number of summaries.
    std::size_t size();

    // A summary of a message, without the store.
    static TmcMessageSummary summarize(TmcMessage& message);
    // Road class, number and text, and the country number, from the road
    // text by the country's prefixes; false, leaving the defaults, for a
    // country without prefixes or an empty road text.
    static bool classifyRoad(
        std::uint32_t countryNumber, const std::u16string& roadText, TmcMessageSummary& s);
    // The list order: state, country text (any case), road class, road
    // number, event text (any case), key.
    static bool listsBefore(const TmcMessageSummary& a, const TmcMessageSummary& b);
    // The road-number prefixes (first class, second class) of a country.
    static const std::map<int, std::pair<std::u16string, std::u16string>>& roadPrefixes();

private:
    bool add(TmcMessage& message);
    bool remove(std::uint32_t key);
    void setState(std::uint32_t key, int state);

    CritSec m_lock;
    std::map<std::uint32_t, TmcMessageSummary> m_summaries;
    std::set<std::uint32_t> m_onRouteKeys;
    std::vector<TmcMessageSummary> m_sortedList;
    bool m_listDirty = true;
    int m_onRouteMode = 0;
};
