/*
 * Steps a 32-bit state held per thread; from state 1 the first draw is 2745024 >> 16 = 41.
 */
#include "platform/kernel/crt.h"

namespace {

thread_local std::uint32_t t_randState = 1;

} // namespace

namespace platform {

void srand(std::uint32_t seed) { t_randState = seed; }

int rand()
{
    t_randState = t_randState * 214013u + 2531011u;
    return static_cast<int>((t_randState >> 16) & 0x7FFF);
}

} // namespace platform
