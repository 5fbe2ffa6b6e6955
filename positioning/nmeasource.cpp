#include "positioning/nmeasource.h"

#include <atomic>

namespace {

NmeaSourcePtr noSource() { return NmeaSourcePtr(); }

std::atomic<NmeaSourceProvider>& provider()
{
    static std::atomic<NmeaSourceProvider> installed { &noSource };
    return installed;
}

} // namespace

NmeaSourcePtr processNmeaSource() { return provider().load(std::memory_order_acquire)(); }

void setNmeaSourceProvider(NmeaSourceProvider p)
{
    provider().store(p ? p : &noSource, std::memory_order_release);
}

void resetNmeaSourceProviderForTests() { setNmeaSourceProvider(nullptr); }
