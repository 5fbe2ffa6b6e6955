// The simulation file: the legs of a calculated route as NMEA sentences, one
// GGA and one VTG sentence per point, the points about ten metres apart, so
// that the stream receiver can replay a drive along the route.
//
// The route's start (the first element's first point) and each element's
// shape without its first point, which repeats the end of the element
// before, give the route's points; the segments of elements of at least
// 20 m are divided into strides of 10 to 14 m (a tenth of the element's
// length, in whole metres), the fraction of a stride left at a segment's end
// carried into the next divided segment. A point's VTG speed is its stride
// per second, its course the bearing to the next point, and its GGA time one
// second after the previous point's, from 000001 on. Lines end in CR LF. The
// file is built in memory and replaces the old one in one step, so a failed
// write leaves the old file as it was.
//
// The last latitude and longitude written are kept for the whole program: a
// point without a latitude (0) is written at the previous point's.
#pragma once

#include "routecalc/calc/routecursor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NmeaSimulationWriter {
public:
    // `fileName` is a device path; `legs` are the routes of the legs in
    // route order (an empty pointer is a leg without a route).
    NmeaSimulationWriter(std::u16string fileName, std::vector<RouteCursorPtr> legs);

    // Turns every leg into points and replaces the file with their
    // sentences. 0 on success; 1 when a leg has no route, there is no point,
    // the file name is empty or cannot be mapped, or the file cannot be
    // written or renamed into place (the old file then stays as it was).
    int write();

    // Appends the points of one leg, walking a copy of its cursor from the
    // first element; the leg's start is written only when it is the first
    // point of the drive, and not at all when no point follows it. 1 for a
    // leg without a route (or no memory for the copy), else 0.
    int appendRoute(const RouteCursorPtr& route);

    // The two sentences of point i with their CR LF; each GGA sentence built
    // advances the time by one second and sets the program-wide previous
    // point. False when i is out of range or a text does not fit.
    bool buildGga(std::size_t i, std::string& out);
    bool buildVtg(std::size_t i, std::string& out) const;

    // The points so far: degrees, the length in metres of the element each
    // comes from, its step (a tenth of the length) and its course.
    std::size_t pointCount() const { return m_longitudes.size(); }
    const std::vector<float>& longitudes() const { return m_longitudes; }
    const std::vector<float>& latitudes() const { return m_latitudes; }
    const std::vector<std::int32_t>& lengths() const { return m_lengths; }
    const std::vector<std::int32_t>& steps() const { return m_steps; }
    const std::vector<double>& bearings() const { return m_bearings; }

    // The number of sentences the last successful write wrote.
    std::size_t sentencesWritten() const { return m_sentencesWritten; }

    // A sentence from "$" to "*" with its checksum (the XOR of the characters
    // between the two, as two upper-case hex digits) and CR LF.
    static std::string withChecksum(std::string_view sentence);

    // Sets the program-wide previous point back to 0, 0.
    static void resetPreviousPointForTests();

private:
    static constexpr std::int32_t kMinLength = 5;

    bool pointListsUsable() const;
    void appendPoint(float longitude, float latitude, std::int32_t length, std::int32_t step, double bearing);
    void advanceTime();

    std::vector<RouteCursorPtr> m_legs;
    std::u16string m_fileName;
    std::vector<float> m_longitudes;
    std::vector<float> m_latitudes;
    std::vector<std::int32_t> m_lengths;
    std::vector<std::int32_t> m_steps;
    std::vector<double> m_bearings;
    std::int32_t m_timeCounter = 0;
    std::int32_t m_nextMinuteMark = 59;
    std::int32_t m_nextHourMark = 5959;
    std::size_t m_sentencesWritten = 0;
};
