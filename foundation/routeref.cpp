/*
 * Tests the index bits first, so the direction code and flag are weighed only for a record of the
 * same element.
 */
#include "foundation/routeref.h"

bool elementRecordMatches(std::span<const std::uint32_t, 6> record, std::uint32_t elementId)
{
    if ((elementId & 0x0FFFFFFFu) != record[2]) {
        return false;
    }
    bool flagSet = (record[5] >> 28) & 1u;
    switch (elementId >> 30) {
    case 1:
        return !flagSet;
    case 2:
        return true;
    case 3:
        return flagSet;
    default:
        return false;
    }
}
