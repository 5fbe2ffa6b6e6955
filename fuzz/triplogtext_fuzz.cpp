// Trip-log text files: the input is the text file. It is turned into a
// spreadsheet, which must come back whole through the compound-file reader.
#include "fuzz/fuzzroot.h"

#include "navlib/xlswriter.h"
#include "platform/files/fileapi.h"
#include "testsupport/platform/compoundfilereader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr const char16_t* kText = u"\\fuzz\\trip.xls.tmp";
    constexpr const char16_t* kSheet = u"\\fuzz\\trip.xls";
    fuzz::putDeviceFile(kText, data, size);
    DeleteFileW(kSheet);
    XlsWriter writer;
    if (writer.write(kText, kSheet) == 1) {
        testsupport::CompoundFileReader reader;
        if (!reader.parseFile(fuzz::hostPath(kSheet)) || !reader.stream(u"Book"))
            std::abort();
        fuzz::reachedOpen();
    }
    DeleteFileW(kSheet);
    return 0;
}
