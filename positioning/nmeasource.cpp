/*
 * Holds the source provider in one atomic function pointer. Installing null stores the tuner's, so
 * the pointer is never null and processNmeaSource calls it unchecked.
 */
#include "positioning/nmeasource.h"

#include "positioning/tunernmeasource.h"

#include <atomic>

namespace {

std::atomic<NmeaSourceProvider>& provider()
{
    static std::atomic<NmeaSourceProvider> installed { &tunerNmeaSource };
    return installed;
}

} // namespace

NmeaSourcePtr processNmeaSource() { return provider().load(std::memory_order_acquire)(); }

void setNmeaSourceProvider(NmeaSourceProvider p)
{
    provider().store(p ? p : &tunerNmeaSource, std::memory_order_release);
}

void resetNmeaSourceProviderForTests() { setNmeaSourceProvider(nullptr); }
