/*
 * Turns the shapes of route legs into a list of points and writes each point as a GGA and a VTG
 * sentence. write passes the legs in order to appendRoute, which fills five parallel lists through
 * appendPoint; buildGga and buildVtg then read entry i of those lists. The clock and the
 * program-wide previous point move on with each successful range check in buildGga, so the
 * sentences have to be built once per point and in point order. The lists are only added to, so
 * one writer object holds one drive.
 */
#include "positioning/nmeasimwriter.h"

#include "foundation/critsec.h"
#include "foundation/geometry.h"
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/kernel/neverdestroyed.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// The last point written, degrees × 100, shared by every writer of the program.
struct PreviousPoint {
    CritSec lock;
    float latitude = 0.0F;
    float longitude = 0.0F;
};

PreviousPoint& previousPoint()
{
    static platform::NeverDestroyed<PreviousPoint> point;
    return *point;
}

// XOR of the characters between "$" and "*".
unsigned checksum(const char* text, std::size_t length)
{
    // Starts at 1 to skip the "$" without checking that it is one. A text without "*" is summed to
    // its end.
    unsigned sum = 0;
    for (std::size_t i = 1; i < length && text[i] != '*'; ++i)
        sum ^= static_cast<unsigned char>(text[i]);
    return sum;
}

// Appends the checksum and the line end to a sentence that ends in "*".
bool finishSentence(char* buffer, std::size_t size, int length, std::string& out)
{
    // snprintf returns the length the whole text would have had, so a value of size or more means
    // that the text was cut off, and a negative one that formatting failed. In both cases out
    // keeps its old content.
    if (length < 0 || std::size_t(length) >= size)
        return false;
    const unsigned sum = checksum(buffer, std::size_t(length));
    const int tail = std::snprintf(buffer + length, size - std::size_t(length), "%02X\r\n", sum);
    if (tail < 0 || std::size_t(length + tail) >= size)
        return false;
    out.assign(buffer, std::size_t(length + tail));
    return true;
}

// Degrees × 100 as ddmm.mmmm (or dddmm.mmmm).
float degreesMinutes(float w)
{
    // 5250 (52.5 degrees) gives d = 5200; the 50 left over are hundredths of a degree, 50 × 60 ×
    // 0.01 = 30 minutes, so the result is 5230. w must not be negative, because floor would round
    // it away from zero.
    const float d = std::floor(w * 0.01F) * 100.0F;
    return (w - d) * 60.0F * 0.01F + d;
}

} // namespace

NmeaSimulationWriter::NmeaSimulationWriter(std::u16string fileName, std::vector<RouteCursorPtr> legs)
    : m_legs(std::move(legs))
    , m_fileName(std::move(fileName))
{
}

std::string NmeaSimulationWriter::withChecksum(std::string_view sentence)
{
    // Two digits, CR, LF and the closing null need five characters. An XOR of bytes stays below
    // 256, so there are never more than two digits.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X\r\n", checksum(sentence.data(), sentence.size()));
    return std::string(sentence) + hex;
}

void NmeaSimulationWriter::resetPreviousPointForTests()
{
    PreviousPoint& previous = previousPoint();
    ScopedLockGuard guard(previous.lock);
    previous.latitude = 0.0F;
    previous.longitude = 0.0F;
}

void NmeaSimulationWriter::appendPoint(
    float longitude, float latitude, std::int32_t length, std::int32_t step, double bearing)
{
    m_longitudes.push_back(longitude);
    m_latitudes.push_back(latitude);
    m_lengths.push_back(length);
    m_steps.push_back(step);
    m_bearings.push_back(bearing);
}

int NmeaSimulationWriter::appendRoute(const RouteCursorPtr& route)
{
    if (!route)
        return 1;
    // A copy of the cursor, so that the caller's stays where it stands.
    RouteCursorPtr cursor = route->clone();
    if (!cursor)
        return 1;

    struct Collected {
        FloatPoint point;
        std::int32_t length;
        std::int32_t step;
    };
    std::vector<Collected> collected;
    std::vector<FloatPoint> shape;
    // The drive starts where the route starts: the first element's first
    // point is written when no earlier leg wrote a point. Its speed is a
    // stride of at least 10 m, as further points of a short element get, so
    // that a receiver believes the course of the first fix. Every other
    // element starts where the one before it ended, so its first point is
    // left out.
    const bool withStart = m_longitudes.empty();
    bool startPending = withStart;
    for (; cursor->isValid(); cursor->next()) {
        const RouteElement* e = cursor->current();
        std::int32_t length = e->length;
        cursor->getShape(RouteShapeKey { e->x, e->y, e->link }, shape);
        // The flag stays set across elements without a shape, so the start comes from the first
        // element that has one.
        if (startPending && !shape.empty()) {
            const std::int32_t raised = length < 10 ? 10 : length;
            collected.push_back(Collected { shape[0], raised, raised / 10 });
            startPending = false;
        }
        for (std::size_t i = 1; i < shape.size(); ++i) {
            // length stays raised once it has been raised: a 7 m element with three further points
            // stores 7, 10 and 10, each with step 1.
            const std::int32_t stored = length;
            if (length < 10)
                length = 10;
            collected.push_back(Collected { shape[i], stored, length / 10 });
        }
    }
    // A start with nowhere to go is no drive.
    if (withStart && collected.size() == 1)
        collected.clear();

    // Both values start anew for each leg. The last point of a leg has no follower here, so it
    // keeps the bearing of the segment before it, or 0 when it is the leg's only point.
    double carry = 0.0;
    double bearing = 0.0;
    for (std::size_t i = 0; i < collected.size(); ++i) {
        const Collected& c = collected[i];
        const bool last = i + 1 == collected.size();
        if (!last)
            bearing = geoBearing(c.point, collected[i + 1].point);
        // A step of 2 or more means an element of at least 20 m. A segment is divided by the
        // length and step stored with the point it starts at.
        if (!last && c.length > kMinLength && c.step >= 2) {
            const FloatPoint& to = collected[i + 1].point;
            const float dx = to.x - c.point.x;
            const float dy = to.y - c.point.y;
            // The segment's true length, so that the points lie one stride
            // apart in every direction.
            const double segment = geoDistance(c.point, to.x, to.y);
            // A length of 125 has step 12 and stride 125 / 12 = 10. With 4 m carried in and a
            // segment of 33 m, q is 3.7, so n is 3 and 7 m are carried on. With n = 0 the segment
            // writes its first point alone, and its whole length goes into the carry.
            const std::int32_t stride = c.length / c.step;
            const double q = (carry + segment) / stride;
            const auto n = static_cast<std::int32_t>(q);
            carry = stride * (q - n);
            for (std::int32_t k = 0; k <= n; ++k) {
                if (n > 0) {
                    const float part = 1.0F / static_cast<float>(n);
                    appendPoint(c.point.x + part * dx * static_cast<float>(k),
                        c.point.y + part * dy * static_cast<float>(k), c.length, c.step, bearing);
                } else {
                    appendPoint(c.point.x, c.point.y, c.length, c.step, bearing);
                }
            }
        } else {
            appendPoint(c.point.x, c.point.y, c.length, c.step, bearing);
        }
    }
    return 0;
}

void NmeaSimulationWriter::advanceTime()
{
    // The counter holds hhmmss as one decimal number, so a carry jumps over the unused values: 59
    // + 41 = 100 (000100), 5959 + 4041 = 10000 (010000), and 235959 goes back to 0. The marks hold
    // the last second of the current minute and hour and must move together with the counter.
    if (m_timeCounter != m_nextMinuteMark) {
        ++m_timeCounter;
    } else if (m_nextMinuteMark < m_nextHourMark) {
        m_timeCounter += 41;
        m_nextMinuteMark += 100;
    } else if (m_timeCounter == 235959) {
        m_timeCounter = 0;
        m_nextMinuteMark = 59;
        m_nextHourMark = 5959;
    } else {
        m_timeCounter += 4041;
        m_nextMinuteMark += 4100;
        m_nextHourMark += 10000;
    }
}

bool NmeaSimulationWriter::buildGga(std::size_t i, std::string& out)
{
    if (i >= pointCount())
        return false;
    // Advanced before the text is formatted, so the first point gets 000001. An index out of range
    // has returned by now and uses up no second.
    advanceTime();

    float latitude = 0.0F;
    float longitude = 0.0F;
    {
        // One lock covers both reading and replacing the previous point, so that another writer
        // cannot change it in between.
        PreviousPoint& previous = previousPoint();
        ScopedLockGuard guard(previous.lock);
        const float v = m_latitudes[i];
        latitude = std::fabs(v) <= 0.00001F ? previous.latitude : v * 100.0F;
        previous.latitude = v * 100.0F;
        const float u = m_longitudes[i];
        longitude = std::fabs(u) <= 0.00001F ? previous.longitude : u * 100.0F;
        previous.longitude = u * 100.0F;
    }
    // The sign goes into the hemisphere letter, and degreesMinutes gets the absolute value it
    // needs.
    const bool south = latitude < 0.0F;
    const bool west = longitude < 0.0F;
    char buffer[192];
    const int length = std::snprintf(buffer, sizeof buffer, "$GPGGA,%.6d,%04f%s%010.4f%s", m_timeCounter,
        double(degreesMinutes(std::fabs(latitude))), south ? ",S," : ",N,",
        double(degreesMinutes(std::fabs(longitude))),
        west ? ",W,1,08,1.1,203.9,M,48.0,M,,*" : ",E,1,08,1.1,203.9,M,48.0,M,,*");
    return finishSentence(buffer, sizeof buffer, length, out);
}

bool NmeaSimulationWriter::buildVtg(std::size_t i, std::string& out) const
{
    if (i >= pointCount())
        return false;
    // A step of 0 would divide by zero. The division is between integers, so the speed is a whole
    // number of metres per second: 125 / 12 = 10, which gives 36.0 km/h.
    const std::int32_t step = m_steps[i] == 0 ? 1 : m_steps[i];
    const float kmh = static_cast<float>((m_lengths[i] / step) * 3.6);
    const double knots = kmh * 0.5403652869339673;
    char buffer[192];
    const int length = std::snprintf(buffer, sizeof buffer, "$GPVTG,%05.1lf,T,%05.1lf,M,%06.1f,N,%06.1f,K*",
        m_bearings[i], m_bearings[i], knots, double(kmh));
    return finishSentence(buffer, sizeof buffer, length, out);
}

bool NmeaSimulationWriter::pointListsUsable() const
{
    // pointCount looks at the longitudes alone, so the range check of the builders covers the
    // other lists only while all five are equally long.
    const std::size_t n = m_longitudes.size();
    return n > 0 && m_latitudes.size() == n && m_lengths.size() == n && m_steps.size() == n
        && m_bearings.size() == n;
}

int NmeaSimulationWriter::write()
{
    // Cleared first, so that a failed write leaves 0 here and not the count of an earlier one.
    m_sentencesWritten = 0;
    for (const RouteCursorPtr& leg : m_legs)
        if (appendRoute(leg) != 0)
            return 1;
    if (m_fileName.empty() || !pointListsUsable())
        return 1;
    std::string host;
    const platform::PathStatus status = platform::mapDevicePath(m_fileName, host);
    // NotFound is accepted because the file need not exist before it is written.
    if (status != platform::PathStatus::Ok && status != platform::PathStatus::NotFound) {
        platform::setLastErrorFromPathStatus(status);
        return 1;
    }

    std::string bytes;
    std::string gga;
    std::string vtg;
    for (std::size_t i = 0; i < pointCount(); ++i) {
        if (!buildGga(i, gga) || !buildVtg(i, vtg))
            return 1;
        bytes += gga;
        bytes += vtg;
    }
    if (!platform::replaceFileAtomically(host, bytes))
        return 1;
    m_sentencesWritten = 2 * pointCount();
    return 0;
}
