// The tuner module as a source of NMEA text: an INmeaSource over the
// process-wide tuner driver (readNmea and reopen). It is the default
// provider's answer (nmeasource.h), so a stream receiver after
// useTunerModule reads the receiver text the module passes on.
//
// The first call creates the driver if nothing did before; the driver's
// hidden window belongs to the calling thread, so the program takes the
// driver on its user-interface thread first.
#pragma once

#include "foundation/pooledsharedptr.h"
#include "positioning/nmeasource.h"
#include "traffic/tmcreceiverdriver.h"

class TunerNmeaSource final : public INmeaSource {
public:
    explicit TunerNmeaSource(const PooledSharedPtr<TmcReceiverDriver>& driver)
        : m_driver(driver)
    {
    }
    long readNmea(std::uint8_t* buffer, std::size_t capacity) override;
    bool reopen() override;

private:
    PooledSharedPtr<TmcReceiverDriver> m_driver;
};

// A source over GetTmcReceiverDriver(); empty when either cannot be made.
NmeaSourcePtr tunerNmeaSource();
