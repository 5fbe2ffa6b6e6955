// navcli's target commands: address, store, resolve (on a data folder) and
// list (a target-list file), and the address lookup the route commands share.
#pragma once

class IAdressSearch;
class ITarget;

namespace navcli {

inline constexpr int kNotATargetCommand = -1;

// The tool's exit status, or kNotATargetCommand when the command line names
// none of these commands.
int runTargetCommand(int argc, char** argv);

// An address as typed: names in UTF-8; number may be null.
struct AddressQuery {
    const char* country = nullptr;
    const char* city = nullptr;
    const char* street = nullptr;
    const char* number = nullptr;
};

// Builds the target of an address as the address screen does: the country
// and the city whose names equal the ones given, the street of the city's
// street group whose name equals the one given (in the search's case and
// accent folding) and the house number as the search finds it. 0, or the exit
// status (1) after a message naming the part not found.
int findAddress(const AddressQuery& query, IAdressSearch& search, ITarget& target);

// Prints "TARGET lon lat country city street number".
void printTargetLine(ITarget& target);

} // namespace navcli
