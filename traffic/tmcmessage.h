// A decoded traffic message made usable: its events and location found in the
// static tables, the road elements it covers, whether it reports a blocked
// road, its box and the texts the user reads.
//
// The message manager builds and evaluates a message under its lock before
// storing it; from then on the message is read-only, but for its lazy box,
// which has a small lock of its own. It reads the location database only while it is
// built and evaluated; the manager keeps the database alive.
#pragma once

#include "foundation/critsec.h"
#include "foundation/intfptr.h"
#include "foundation/refcntptr.h"
#include "mapdata/engine/engineinterfaces.h"
#include "traffic/tmclocationdb.h"
#include "traffic/tmcrawmessage.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using TmcEngineHolder = zeb::IntfPtr<RetrievalEngine::EngineBase>;

// One free-format label: its number, its value and the position after it.
struct TmcLabelRead {
    int label = 0;
    std::uint32_t value = 0;
    int next = 0;
};

// Reads the label at a bit position of the 112 free-format bits. (0, 0) with
// the position unchanged when no label fits; label 0 value 0 after the label
// when its value does not fit.
TmcLabelRead ReadTmcLabel(const TmcRawMessage& raw, int position);
// The value width of each label.
int TmcLabelWidth(int label);

// The quantity a quantifier label (4: five bits, 5: eight bits) gives for an
// event of a quantifier type (0-12), as the user reads it: "3", "50 km/h",
// "14:30", "7.5 t". Empty when the label does not fit the type or the value
// has no meaning for it.
std::string TmcQuantityText(int type, int label, std::uint32_t value);
// The text of an event: with a quantifier (label 4 or 5) whose quantity can be
// shown, the event's quantifier text with the quantity in place of "$Q";
// otherwise, and for label 0, the text without a quantifier.
std::string TmcEventText(const ITmcEvent& event, const TmcLabelRead& quantifier);

// The location table of a message: the received one (30 taken as 32), or the
// country's default.
int TmcTableNumber(const TmcRawMessage& raw);
// The id of the message's location (country 0 and 13 count as 1).
std::uint32_t TmcLocationId(const TmcRawMessage& raw);
// The country code with 0 and 13 taken as 1.
int TmcCountryCode(const TmcRawMessage& raw);
// The same for a bare country code: the country a location id carries, so
// that tables written for a country code and messages of it agree.
int TmcCountryOfCode(int countryCode);

// The update-class names of a message's events and three 16-bit values.
struct TmcClassNameRecord {
    std::set<std::u16string> names;
    std::uint16_t marker = 0xFFFF;
    std::uint16_t first = 100;
    std::uint16_t second = 100;
};
using TmcClassNameRecordPtr = zeb::RefCntPtr<TmcClassNameRecord, STModel>;

class TmcClassNameHolder {
public:
    TmcClassNameHolder() = default;
    TmcClassNameHolder(const TmcClassNameHolder&) = delete;
    TmcClassNameHolder& operator=(const TmcClassNameHolder&) = delete;
    virtual ~TmcClassNameHolder() = default;

    // Empty until the message was evaluated.
    virtual const TmcClassNameRecordPtr& classNameRecord() const { return m_record; }
    // A second record of the same kind that nothing sets: always empty.
    virtual const TmcClassNameRecordPtr& otherRecord() const { return m_other; }

private:
    friend class TmcMessage;
    TmcClassNameRecordPtr m_record;
    TmcClassNameRecordPtr m_other;
};

class TmcMessage final {
public:
    // Builds the event list and decides validity and cancellation. The
    // database must outlive construction and evaluation.
    TmcMessage(const TmcRawMessage& raw, ITmcLocationDatabase* database, TmcEngineHolder engine,
        std::uint32_t language);
    TmcMessage(const TmcMessage&) = delete;
    TmcMessage& operator=(const TmcMessage&) = delete;

    virtual const TmcClassNameHolder& classNameHolder() const { return m_classNames; }
    virtual const std::vector<TmcLinkRef>& links() const { return m_links; }
    virtual const char16_t* eventText() const { return m_eventText.c_str(); }
    // Location code | first event code << 16.
    virtual std::uint32_t locationAndEvent() const { return m_locationAndEvent; }
    virtual const char16_t* countryText() const { return m_countryText.c_str(); }
    virtual std::uint32_t countryNumber() const { return m_countryNumber; }
    virtual const char16_t* roadText() const { return m_roadText.c_str(); }
    virtual const char16_t* stretchText() const { return m_stretchText.c_str(); }
    virtual bool isBlocking() const { return m_blocking; }
    // Computed on the first call, and again while it is all 0; 0 without an
    // engine. Any thread may ask: the box has a small lock of its own.
    virtual FloatBox boundingBox();

    // Finds the covered elements and builds the texts; only the first call works.
    void evaluate();
    void resetLifetime() { m_lifetime = 900; }
    std::uint32_t lifetime() const { return m_lifetime; }

    // Same location, direction and extent, and a common update class.
    static bool sameAs(const TmcMessage& a, const TmcMessage& b);
    // Some update class of b is one of a's.
    static bool sharesUpdateClass(const TmcMessage& a, const TmcMessage& b);

    const TmcRawMessage& raw() const { return m_raw; }
    bool isValid() const { return m_valid; }
    bool isCancellation() const { return m_cancellation; }
    bool cancelsAllEvents() const { return m_cancelAllEvents; }
    bool cancelsAllLocations() const { return m_allLocations; }
    bool isDirectionFree() const { return m_directionFree; }
    bool isEvaluated() const { return m_evaluated; }
    std::uint8_t extent() const { return m_extent; }
    bool reversedDirectionality() const { return m_reversed; }
    // The event codes of the raw record in order (also those the tables lack).
    const std::vector<std::uint16_t>& eventCodes() const { return m_codes; }
    const std::vector<TmcEventPtr>& events() const { return m_events; }
    const std::set<std::uint32_t>& updateClasses() const { return m_updateClasses; }
    std::uint32_t jobNumber() const { return m_jobNumber; }
    void setJobNumber(std::uint32_t job) { m_jobNumber = job; }

private:
    void buildLocationText(ITmcLocation& location);
    void buildAreaText(ITmcLocation& location);
    void buildLinearText(ITmcLocation& location);
    void buildPointText(ITmcLocation& location);
    void buildCountryText();
    void rampSearch(std::uint32_t updateClass);
    bool shapeOf(const std::vector<TmcLinkRef>& refs, std::vector<FloatPoint>& points);
    const char* arrow() const { return m_directionFree ? "<->" : "->"; }

    TmcRawMessage m_raw;
    ITmcLocationDatabase* m_database;
    TmcEngineHolder m_engine;
    std::vector<TmcEventPtr> m_events;
    std::uint32_t m_language;
    std::uint32_t m_jobNumber = 0;
    bool m_valid = false;
    bool m_cancellation = false;
    bool m_cancelAllEvents = false;
    bool m_allLocations = false;
    std::set<std::uint32_t> m_updateClasses;
    std::uint32_t m_locationAndEvent = 0;
    std::uint32_t m_lifetime = 0;
    bool m_evaluated = false;
    std::vector<TmcLinkRef> m_links;
    TmcClassNameHolder m_classNames;
    bool m_special = false;
    std::string m_working;
    std::u16string m_eventText;
    std::u16string m_countryText;
    std::u16string m_roadText;
    std::u16string m_stretchText;
    std::uint32_t m_countryNumber = 0;
    bool m_directionFree = false;
    bool m_blocking = false;
    CritSec m_boxLock;
    FloatBox m_box { 0, 0, 0, 0 };
    // Read from the raw record at construction.
    std::uint8_t m_extent = 0;
    bool m_reversed = false;
    std::vector<std::uint16_t> m_codes;
    // The first quantifier label after each event code (label 0: none), and
    // the same for each event found.
    std::vector<TmcLabelRead> m_codeQuantifiers;
    std::vector<TmcLabelRead> m_quantifiers;
};

using TmcMessagePtr = zeb::RefCntPtr<TmcMessage, zeb::MTModel>;

// Whether an event code reports a blocked road.
bool IsTmcBlockingEvent(std::uint32_t code);
