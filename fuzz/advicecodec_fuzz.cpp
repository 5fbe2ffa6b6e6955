// The byte form of advices and its kind codes. The input up to its first NUL
// byte is "\fuzz\encode.properties" (missing when the input has no NUL); the
// bytes after it are decoded into a fresh list, and every record decoded is
// encoded again.
#include "fuzz/fuzzroot.h"

#include "guidance/advicerecords.h"

#include <cstdio>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\0');
    const char16_t* file = u"\\fuzz\\encode.properties";
    std::size_t start = 0;
    if (end == std::string_view::npos) {
        fuzz::useDeviceRoot();
        std::remove(fuzz::hostPath(file).c_str());
    } else {
        fuzz::putDeviceFile(file, data, end);
        start = end + 1;
    }
    AdviceEntryList list;
    static_cast<void>(list.loadEncodeProperties(file));
    list.decodeAppend(size > start ? data + start : nullptr, size - start);
    if (list.size() > 0)
        fuzz::reachedOpen();
    std::uint8_t buffer[kMaxEncodedAdviceBytes];
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list.encodeAt(std::int32_t(i), buffer) > kMaxEncodedAdviceBytes)
            __builtin_trap();
    }
    AdviceEntryList::resetDecodeCounterForTests();
    return 0;
}
