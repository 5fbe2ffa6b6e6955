// The options that shape a route calculation, and the two text records that
// carry the user-editable parts of them between the preference files and the
// routing facade: the named speed profile and the named route-factor set.
//
// Text form of both records, one line: the name, then each value preceded by
// "|" ("PKW normal|105|45|…", 16 speeds; "Walk|0.0|0.1|…", 19 factors). Empty
// fields are skipped when read. Speeds 1-8 of a profile are road classes
// 8-15, speeds 9-16 road classes 0-7.
#pragma once

#include <cstdint>
#include <string>

struct RouteOptions {
    std::uint16_t speedOverrides[16] {}; // km/h per road class 0-15; 0 keeps the class speed
    float routeFactors[19]; // fine factors of the 19 preference slots
    std::int32_t preferenceValues[16] {}; // preference level index (0-5) of classes 0-15
    std::int32_t searchValues[2] {}; // preference level indices of slots 16 and 17
    std::int32_t routeMode; // 0 shortest, 2 mixed, any other fastest
    float searchParameter = 0.25F; // the user's own preference level
    float mixedWeight = 0.3F; // weight of distance in the mixed mode
    std::int32_t vehicleKind; // 1 car and truck, 9 and 12 the two other route types
    std::uint8_t searchFlag = 1; // traffic influences count

    RouteOptions(std::int32_t mode, std::int32_t kind);
};

class SpeedProfileRecord {
public:
    static constexpr int kSpeeds = 16;

    std::u16string name;
    bool valid = false;
    std::int32_t speeds[kSpeeds] {};

    // The name and 16 speeds (read as _wtol does: a text that is no number is
    // 0); false with the values read so far kept when fewer follow; values
    // after the 16th are ignored.
    bool parse(std::u16string text);
    std::u16string format() const;
};

class RouteFactorRecord {
public:
    static constexpr int kFactors = 19;

    RouteFactorRecord();

    std::u16string name;
    bool valid = false;
    float factors[kFactors];

    // The name and 19 factors (read as wcstod does, stored as floats); false
    // with the values read so far kept when fewer follow, or when a factor is
    // negative or not finite as a float (such a factor would make link costs
    // negative or infinite). Values after the 19th are ignored.
    bool parse(std::u16string text);
    // Factors with three decimals.
    std::u16string format() const;
};
