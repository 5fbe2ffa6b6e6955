// Language string tables: the input is a ".lng" file. Loads it as the module
// the program asks for, reads strings by number and as resource blocks,
// formats each string found as the program formats its texts, and frees the
// module (which forgets the table, so every input is read afresh).
#include "fuzz/fuzzroot.h"

#include "platform/modules/modules.h"
#include "platform/text/wprintf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::putDeviceFile(u"\\Windows\\langFZZ.lng", data, size);
    HMODULE module = LoadLibraryW(u"\\Windows\\langFZZ.dll");
    if (!module)
        return 0;
    fuzz::reachedOpen();
    WCHAR text[64];
    WCHAR formatted[96];
    auto load = [&](UINT id) {
        if (LoadStringW(module, id, text, int(std::size(text))) > 0)
            platform::formatChecked(formatted, std::size(formatted), text, 42, u"name", 1.5);
    };
    for (UINT id : { 0u, 1u, 16u, 65535u })
        load(id);
    // Every number that starts a line, whether the table took the line or not.
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0 && data[i - 1] != '\n')
            continue;
        UINT id = 0;
        std::size_t j = i;
        for (; j < size && j < i + 6 && data[j] >= '0' && data[j] <= '9'; ++j)
            id = id * 10 + UINT(data[j] - '0');
        if (j > i)
            load(id);
    }
    LoadStringW(module, 1, text, 1);
    static const WORD blocks[] = { 1, 2, 7, 4096 };
    for (WORD block : blocks) {
        HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(block), RT_STRING);
        if (!resource)
            continue;
        const DWORD bytes = SizeofResource(module, resource);
        const void* p = LockResource(LoadResource(module, resource));
        if (p && bytes) {
            // Touch every byte the resource claims.
            volatile BYTE sum = 0;
            for (DWORD i = 0; i < bytes; ++i)
                sum = BYTE(sum + static_cast<const BYTE*>(p)[i]);
        }
    }
    FreeLibrary(module);
    return 0;
}
