/*
 * Passes NMEA reads and reopen requests on to the tuner driver, which each source shares ownership
 * of.
 */
#include "positioning/tunernmeasource.h"

#include <climits>
#include <new>

long TunerNmeaSource::readNmea(std::uint8_t* buffer, std::size_t capacity)
{
    // The driver takes an int, so a larger capacity is cut instead of turning negative.
    const int size = capacity > std::size_t(INT_MAX) ? INT_MAX : int(capacity);
    return m_driver->readNmea(buffer, size);
}

bool TunerNmeaSource::reopen() { return m_driver->reopen(); }

NmeaSourcePtr tunerNmeaSource()
{
    const PooledSharedPtr<TmcReceiverDriver> driver = GetTmcReceiverDriver();
    if (!driver)
        return NmeaSourcePtr();
    return zeb::adopt<NmeaSourcePtr>(new (std::nothrow) TunerNmeaSource(driver));
}
