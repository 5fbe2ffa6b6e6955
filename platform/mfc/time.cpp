/*
 * Converts between civil dates and seconds counted from 1 January 1970, and formats time spans.
 * The CTime constructors turn a date into a day number and add the time of day; the date getters
 * floor the seconds to a day and convert that back. No zone offset is applied on the way.
 */
#include <string>

#include "platform/mfc/afx.h"

namespace {

// Days since 1 January 1970 of a civil date, and back.
std::int64_t civilDays(std::int64_t y, unsigned m, unsigned d)
{
    // Years start in March here, which puts the leap day last: January and February count to the
    // year before. 1 January 1970 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080,
    // and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilDate(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// Rounds down, where plain division would round towards zero: second -1 gives (-1 - 86399) / 86400
// = -1, the day before 1 January 1970.
std::int64_t floorDays(std::int64_t seconds) { return (seconds >= 0 ? seconds : seconds - 86399) / 86400; }

} // namespace

std::u16string CTimeSpan::Format(std::u16string_view format) const
{
    std::u16string out;
    auto append = [&](std::int64_t v, int width) {
        std::string s = std::to_string(v);
        while (static_cast<int>(s.size()) < width)
            s.insert(s.begin(), '0');
        out.append(s.begin(), s.end());
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A lone % at the end is copied as it stands, which keeps format[++i] below in range.
        if (format[i] != u'%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        switch (format[++i]) {
        case u'D':
            append(GetDays(), 1);
            break;
        case u'H':
            append(GetHours(), 2);
            break;
        case u'M':
            append(GetMinutes(), 2);
            break;
        case u'S':
            append(GetSeconds(), 2);
            break;
        case u'%':
            out += u'%';
            break;
        default:
            out += u'%';
            out += format[i];
            break;
        }
    }
    return out;
}

CTime::CTime(int year, int month, int day, int hour, int minute, int second)
    : m_time(civilDays(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600
        + minute * 60 + second)
{
}

CTime::CTime(const SYSTEMTIME& st)
    : CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond)
{
}

CTime CTime::GetCurrentTime()
{
    // The fields are local wall-clock time, so m_time differs from a UTC count by the zone offset.
    SYSTEMTIME st {};
    GetLocalTime(&st);
    return CTime(st);
}

int CTime::GetYear() const
{
    int y = 0, m = 0, d = 0;
    civilDate(floorDays(m_time), y, m, d);
    return y;
}

int CTime::GetMonth() const
{
    int y = 0, m = 0, d = 0;
    civilDate(floorDays(m_time), y, m, d);
    return m;
}

int CTime::GetDay() const
{
    int y = 0, m = 0, d = 0;
    civilDate(floorDays(m_time), y, m, d);
    return d;
}

CTime CTime::operator+(CTimeSpan s) const
{
    CTime t;
    t.m_time = m_time + s.GetTotalSeconds();
    return t;
}

CTime CTime::operator-(CTimeSpan s) const
{
    CTime t;
    t.m_time = m_time - s.GetTotalSeconds();
    return t;
}
