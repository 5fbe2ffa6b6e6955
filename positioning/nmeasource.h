// A source of raw receiver text other than a port or a file: the tuner
// module, which passes on the NMEA text of a receiver attached to it.
//
// The stream receiver holds its source through a counted pointer with
// interlocked counts, because the user-interface thread hands it over while
// the receiver thread reads it. The process-wide source comes from a
// provider: by default the tuner module through the tuner driver
// (tunernmeasource.h); a test installs its own provider and
// restores the default with resetNmeaSourceProviderForTests.
#pragma once

#include "foundation/refcntptr.h"

#include <cstddef>
#include <cstdint>

class INmeaSource {
public:
    virtual ~INmeaSource() = default;
    // Copies up to `capacity` bytes of the text received so far into
    // `buffer` and returns their number: 0 when nothing is waiting, -1 when
    // the source is lost.
    virtual long readNmea(std::uint8_t* buffer, std::size_t capacity) = 0;
    // Connects the lost source again; true when it is connected.
    virtual bool reopen() = 0;
};

using NmeaSourcePtr = zeb::RefCntPtr<INmeaSource, zeb::MTModel>;
using NmeaSourceProvider = NmeaSourcePtr (*)();

// The process-wide source as the installed provider answers it; empty when
// there is none.
NmeaSourcePtr processNmeaSource();
// Installs a provider (null: the default, the tuner driver).
void setNmeaSourceProvider(NmeaSourceProvider provider);
void resetNmeaSourceProviderForTests();
