// Reads and writes keys of an ini file from the shell, through the profile
// functions.
//
//   initool get FILE SECTION KEY         prints the value (an empty line when
//                                        the key is missing)
//   initool set FILE SECTION KEY VALUE   writes the value
//
// FILE is a host path; its folder serves as the device root for the call (the
// folder of the file a symbolic link ends at, so that set replaces that file
// and leaves the link). Arguments are UTF-8; the file is written in the
// device's code page. set refuses what the file cannot hold and read back:
// characters the code page lacks, line breaks, "]" in a section, "=" in a key
// or a key beginning with "[" or ";", an empty section or key.
// Exit codes: 0 done, 1 the value was refused or the write failed (the file is
// unchanged), 2 bad arguments, a name the device cannot use, or (get) no such
// file.

#include "foundation/profile.h"
#include "platform/text/codepage.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUsage[] = "usage: initool get FILE SECTION KEY | initool set FILE SECTION KEY VALUE\n";

const char kHelp[] = "  get  prints the value of KEY in SECTION (an empty line when it is missing)\n"
                     "  set  writes VALUE, in the device's code page with CR LF line ends\n"
                     "FILE is a host path; section and key names compare without regard to case.\n"
                     "Exit status: 0 done, 1 value refused or write failed, 2 usage or other error.\n";

int usage(const char* fault) { return tools::usageError("initool", kUsage, "%s", fault); }

bool hasLineBreak(const std::u16string& text) { return text.find_first_of(u"\r\n") != std::u16string::npos; }

// Spaces around names are not kept; a name of spaces only is empty.
bool isBlank(const std::u16string& text) { return text.find_first_not_of(u' ') == std::u16string::npos; }

// True when the code page has every character of the text.
bool fitsCodePage(const std::u16string& text)
{
    if (text.empty())
        return true;
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(
        CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, &usedDefault);
    return size > 0 && !usedDefault;
}

// Why the file cannot hold the entry, or null when it can.
const char* refusal(const std::u16string& section, const std::u16string& key, const std::u16string& value)
{
    if (isBlank(section))
        return "the section name is empty";
    if (isBlank(key))
        return "the key is empty";
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return "a line break cannot be stored";
    if (section.find(u']') != std::u16string::npos)
        return "a section name cannot hold \"]\"";
    if (key.find(u'=') != std::u16string::npos)
        return "a key cannot hold \"=\"";
    const std::size_t first = key.find_first_not_of(u' ');
    if (key[first] == u'[' || key[first] == u';')
        return "a key cannot begin with \"[\" or \";\"";
    if (!fitsCodePage(section) || !fitsCodePage(key) || !fitsCodePage(value))
        return "a character is not in the device's code page";
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    if (argc < 2)
        return usage("missing get or set");
    const bool get = std::strcmp(argv[1], "get") == 0;
    const bool set = std::strcmp(argv[1], "set") == 0;
    if (!get && !set) {
        const std::string fault
            = (argv[1][0] == '-' ? "unknown option " : "unknown command ") + std::string(argv[1]);
        return usage(fault.c_str());
    }
    const int wanted = get ? 5 : 6;
    if (argc < wanted)
        return usage(get ? "get: needs FILE SECTION KEY" : "set: needs FILE SECTION KEY VALUE");
    if (argc > wanted)
        return usage((std::string("unexpected argument ") + argv[wanted]).c_str());
    if (argv[2][0] == '\0')
        return usage("FILE: empty");

    const std::string hostFile = argv[2];
    // The file's folder becomes the device root; the file is "\" and its name.
    std::u16string file;
    std::string target;
    if (!tools::useFileFolderAsRoot(hostFile, file, &target)) {
        std::fprintf(stderr, "initool: %s: the name cannot be used on the device\n", hostFile.c_str());
        return 2;
    }
    if (const char* problem = tools::fileProblem(target, set)) {
        std::fprintf(stderr, "initool: %s: %s\n", hostFile.c_str(), problem);
        return 2;
    }
    const std::u16string section = platform::fromUtf8(argv[3]);
    const std::u16string key = platform::fromUtf8(argv[4]);

    if (get) {
        std::u16string value;
        ProfileReadString(value, section.c_str(), key.c_str(), file.c_str(), u"");
        std::string text = platform::toUtf8(value);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }

    const std::u16string value = platform::fromUtf8(argv[5]);
    if (const char* why = refusal(section, key, value)) {
        std::fprintf(stderr, "initool: %s: not written: %s\n", hostFile.c_str(), why);
        return 1;
    }
    if (!ProfileWriteString(section.c_str(), key.c_str(), value.c_str(), file.c_str())) {
        std::fprintf(stderr, "initool: %s: the file could not be written\n", hostFile.c_str());
        return 1;
    }
    return 0;
}
