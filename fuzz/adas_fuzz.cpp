// Driver-assistance records: the input is one record of "ADAS.fsx"; the
// sign-code set holds a few fixed codes. Reads every field and list.
#include "fuzz/fuzzroot.h"

#include "mapdata/engine/driverassist.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> record(data, data + size);
    DriverAssistRecord r(
        record.data(), std::uint32_t(record.size()), { 1 | (2 << 16), 7 | (-1 * (1 << 16)) });
    static_cast<void>(r.bits0to9() + r.bits10to13() + r.bits14to15() + r.bits16to18());
    static_cast<void>(r.hasBits20to27());
    static_cast<void>(r.bits20to27());
    std::vector<AdasHeadEntry> head;
    r.headEntries(head);
    std::vector<AdasSignEntry> signs;
    r.signEntries(signs);
    RetrievalEngine::LocalHandle<TextEntryIterator> it;
    r.textEntries(it);
    std::size_t texts = 0;
    for (bool ok = it && it->isValid(); ok; ok = it->next(), ++texts)
        static_cast<void>(it->current());
    if (!head.empty() || !signs.empty() || texts > 0)
        fuzz::reachedOpen();
    return 0;
}
