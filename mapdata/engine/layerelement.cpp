/*
 * Answers for a layer's element by passing geometry, name and class on to the inner element and by
 * asking the base map for what the layer lacks. Area, postal code, country and state all start
 * from matchingBaseElement, which searches the base map at the first point. The area cookie and
 * the postal code are kept after the first fetch, while the two codes search again on each call.
 * The molecule methods mostly reuse the map element methods, so both faces agree. The engine is
 * held by plain reference and must outlive the element.
 */
#include "mapdata/engine/layerelement.h"

#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/coordinates.h"
#include "mapdata/storage/namesfile.h"

#include <algorithm>
#include <utility>

namespace RetrievalEngine {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Base elements up to this class count as the layer element's place.
constexpr std::uint16_t kLastMatchingClass = 1099;
constexpr char16_t kNotFetched = u'@';

const std::u16string& emptyText()
{
    static const std::u16string empty;
    return empty;
}

} // namespace

LayerElement::LayerElement(
    MapListPtr layer, MapElementHandle inner, RetrievalEngineImpl& engine, std::uint8_t layerNumber)
    : m_layer(std::move(layer))
    , m_inner(std::move(inner))
    , m_engine(engine)
    , m_layerNumber(layerNumber)
{
    // Done in the body because m_ids is declared before m_layerNumber: an initialiser calling id()
    // would read the layer number before it is set.
    m_ids.push_back(id());
    m_baseText[0] = kNotFetched;
}

LayerElement::~LayerElement() = default;

std::uint32_t LayerElement::matchingBaseElement()
{
    MapDatabase* base = m_engine.firstDatabase();
    if (!base || m_inner->pointCount() == 0)
        return kNone;
    // The first point stands for the whole element, so a long street gets the area and codes found
    // at that end.
    return baseElementAt(*base, m_inner->point(0));
}

std::uint32_t LayerElement::baseElementAt(MapDatabase& base, const FloatPoint& point)
{
    // Declared before the cursor, so the lock is released after the cursor is destroyed. It covers
    // the search alone and is free again when the caller uses the returned id.
    MapLockGuard lock;
    AreaCursor cursor = base.areaCursor(toIntBox(pickBox(point)));
    for (; cursor.isValid(); cursor.next())
        if (cursor.records().group() <= kLastMatchingClass)
            return cursor.position();
    return kNone;
}

std::uint32_t LayerElement::baseAreaCookie()
{
    if (m_baseAttribute == 0) {
        const std::uint32_t base = matchingBaseElement();
        MapDatabase* database = m_engine.firstDatabase();
        // A miss is kept as kNone, which differs from the unfetched 0, so later calls do not
        // search again.
        m_baseAttribute = base == kNone || !database ? kNone : std::uint32_t(database->lookupAttribute(base));
    }
    return m_baseAttribute;
}

// ---------------------------------------------------------------- map element

std::uint32_t LayerElement::id() { return RetrievalEngineImpl::layerId(m_layerNumber, m_inner->id()); }
std::uint8_t LayerElement::priority() { return m_inner->priority(); }
std::int32_t LayerElement::kind() { return m_inner->kind(); }
const std::u16string& LayerElement::name() { return m_inner->name(); }
FloatBox LayerElement::boundingBox() { return m_inner->boundingBox(); }
std::uint32_t LayerElement::pointCount() { return m_inner->pointCount(); }
FloatPoint LayerElement::point(std::uint32_t index) { return m_inner->point(index); }
std::uint16_t LayerElement::groupNumber() { return m_inner->groupNumber(); }

std::uint32_t LayerElement::areaCookie(std::uint32_t level)
{
    const std::uint32_t cookie = baseAreaCookie();
    // Level 10 climbs from the base element's area to its parent; other levels get the base area
    // unchanged. Without a base area the parent is not asked for, and kNone is returned for level
    // 10 too.
    if (level == 10 && cookie != kNone) {
        MapDatabase* database = m_engine.firstDatabase();
        return database ? database->parentArea(cookie, 10) : kNone;
    }
    return cookie;
}

const std::u16string& LayerElement::postalCode()
{
    if (m_baseText[0] == kNotFetched) {
        // Clearing the mark before the search makes a failed lookup final: the code stays empty
        // and is not fetched again.
        m_baseText[0] = 0;
        const std::uint32_t base = matchingBaseElement();
        MapDatabase* database = m_engine.firstDatabase();
        std::u16string code;
        if (base != kNone && database && database->lookupShortText(base, code)) {
            // At most 16 characters are taken, which leaves the last of the 17 places for the
            // terminator: a code of 20 characters is cut to 16.
            const std::size_t n = std::min(code.size(), m_baseText.size() - 1);
            for (std::size_t i = 0; i < n; ++i)
                m_baseText[i] = code[i];
            m_baseText[n] = 0;
        }
        m_postalCode = m_baseText.data();
    }
    return m_postalCode;
}

bool LayerElement::nameAlternatives(std::vector<std::u16string>& out)
{
    return m_inner->nameAlternatives(out);
}
// Like the other methods here that just return false, this leaves the caller's output as it was,
// so the result must be checked before the output is read.
bool LayerElement::namePrefixes(std::vector<std::u16string>&) { return false; }
std::uint32_t LayerElement::attributeWord() { return 0; }
bool LayerElement::signposts(std::vector<SignpostEntry>&) { return false; }
bool LayerElement::entryPoints(EntryPointList&) { return false; }
bool LayerElement::shapePoints(std::vector<FloatPoint>& out) { return m_inner->shapePoints(out); }
double LayerElement::length() { return m_inner->length(); }
bool LayerElement::junctionCheck1(std::uint32_t) { return false; }
bool LayerElement::junctionCheck2(std::uint32_t) { return false; }
bool LayerElement::junctionCheck3(std::uint32_t) { return false; }
bool LayerElement::houseNumbers(HouseNumberInfo&) { return false; }

DriverAssistHandle& LayerElement::adasData(DriverAssistHandle& out)
{
    // Overwrites whatever handle the caller passed in, so an old one cannot be taken for an
    // answer.
    out = DriverAssistHandle();
    return out;
}

std::uint16_t LayerElement::countryCode()
{
    const std::uint32_t base = matchingBaseElement();
    MapDatabase* database = m_engine.firstDatabase();
    // 0 stands for no base element or a closed base map.
    return base == kNone || !database ? 0 : database->resultCount(base);
}

std::uint16_t LayerElement::federalStateCode()
{
    const std::uint32_t base = matchingBaseElement();
    MapDatabase* database = m_engine.firstDatabase();
    return base == kNone || !database ? 0 : database->federalStateCode(base);
}

// ---------------------------------------------------------------- molecule

std::uint32_t LayerElement::getId() { return id(); }
std::u16string LayerElement::getName() { return m_inner->name(); }
std::u16string LayerElement::getMainName() { return m_inner->name(); }
std::u16string LayerElement::getMarkedName() { return m_inner->name(); }

std::uint16_t LayerElement::getNameKind()
{
    // Asks the layer's own database, so the lookup needs the inner id; the tagged id from id()
    // belongs to the engine. The language of the first name is returned, or 0 when the layer, the
    // record or the names are absent.
    MapDatabase* layer = m_layer ? m_layer->databaseForScale(0.0f, nullptr) : nullptr;
    std::vector<NameAlternative> names;
    if (!layer || !layer->readName(m_inner->id(), names) || names.empty())
        return 0;
    return std::uint16_t(names.front().language);
}

// The pointer leads into m_postalCode, which is filled once, so it stays valid as long as the
// element lives.
const char16_t* LayerElement::getShortText() { return postalCode().c_str(); }
std::u16string LayerElement::getClassText() { return emptyText(); }
std::uint16_t LayerElement::getClassCode() { return m_inner->groupNumber(); }
std::uint32_t LayerElement::getArea(std::uint32_t level) { return areaCookie(level); }
const std::vector<std::uint32_t>& LayerElement::getElements() { return m_ids; }

std::vector<std::uint32_t>& LayerElement::getCrossingStreets(std::vector<std::uint32_t>& out)
{
    out.clear();
    return out;
}

bool LayerElement::hasHouseNumbers() { return false; }
bool LayerElement::hasHouseNumber(const HouseNumber&) { return false; }
bool LayerElement::getHouseNumberRange(HouseNumberRange&) { return false; }
bool LayerElement::getHouseNumbers(std::vector<std::u16string>&) { return false; }

MoleculePoint& LayerElement::locateHouseNumber(MoleculePoint& out, const HouseNumber&)
{
    // The house number is ignored and the first point is given. Without points the position is 0,
    // 0 but the id is still the element's own.
    const FloatPoint p = m_inner->pointCount() ? m_inner->point(0) : FloatPoint {};
    out = { id(), p.x, p.y };
    return out;
}

MoleculePoint& LayerElement::getCrossingPoint(MoleculePoint& out, std::uint32_t)
{
    // The id kNone tells the caller that there is no crossing; the zero position carries no
    // meaning.
    out = { kNone, 0.0f, 0.0f };
    return out;
}

} // namespace RetrievalEngine
