// Usage errors of the command-line tools: one line on stderr that names the
// fault ("TOOL: --level: x is not a number"), then the usage, and exit status
// 2. Header-only, so that tools which link nothing of tools/common can use it.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace tools {

// Prints "TOOL: " and the formatted fault as one line, then the usage text,
// on stderr; returns 2, the exit status of a usage error.
[[gnu::format(printf, 3, 4)]] inline int usageError(
    const char* tool, const char* usage, const char* format, ...)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", tool);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fputs(usage, stderr);
    return 2;
}

// An option a tool knows and how many values follow it.
struct OptionArity {
    const char* name;
    int values;
};

// Why the parser refused argv[i], told from the argument alone: an option the
// tool does not know, one given twice, one whose values are missing or were
// refused, or a word where no further word belongs.
inline std::string argumentFault(int argc, char** argv, int i, std::initializer_list<OptionArity> options)
{
    const std::string arg = argv[i];
    const OptionArity* known = nullptr;
    for (const OptionArity& option : options)
        if (arg == option.name)
            known = &option;
    if (!known) {
        if (arg.size() > 1 && arg[0] == '-')
            return "unknown option " + arg;
        return arg.empty() ? "unexpected empty argument" : "unexpected argument " + arg;
    }
    for (int j = 1; j < i; ++j)
        if (arg == argv[j])
            return arg + ": given twice";
    if (i + known->values >= argc)
        return arg
            + (known->values == 1 ? ": needs a value"
                                  : ": needs " + std::to_string(known->values) + " values");
    std::string values;
    for (int j = 1; j <= known->values; ++j)
        values += (j > 1 ? " " : "") + std::string(argv[i + j]);
    return arg + ": bad value \"" + values + "\"";
}

// A whole argument read as a finite decimal number (as strtod reads it), in
// single precision; false for anything else, out untouched.
inline bool parseFloat(const char* text, float& out)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v))
        return false;
    out = float(v);
    return true;
}

} // namespace tools
