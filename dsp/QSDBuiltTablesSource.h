// Writes the C++ source of tables built into an effect's library when it is built: tables that are
// pure functions of the rate, computed for the common instance rates (QSDRateTier.h) by the same code
// an instance runs for any other rate, so they hold the same bits and are read from the library's
// read-only data instead of computed at init. A generator's main is one call:
//
//   return qsd::writeBuiltTablesSource<double>(argc, argv, "QSDPX9HumTable.h", "QSDPX9HumTable::built",
//                                              "kHum", [](double fs) { return table(fs); });
//
// It writes, into the file its one argument names, `alignas(64) const T <prefix><rate>[]` for each
// rate in hexadecimal floating point (every bit kept) and `const T* <function>(double fs)`, which
// answers a rate's table or null. compute(fs) gives the table as a std::vector<T>.
//
// Threads: a build tool's main thread.
#pragma once
#include <QSDRateTier.h>

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace qsd {

template <class T, class Compute>
int writeBuiltTablesSource(int argc, char** argv, const char* header, const char* function, const char* prefix,
                           Compute compute) {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double tables");
    constexpr const char* type = std::is_same_v<T, float> ? "float" : "double";
    constexpr const char* suffix = std::is_same_v<T, float> ? "f" : "";
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const char* tool = std::strrchr(argv[0], '/') ? std::strrchr(argv[0], '/') + 1 : argv[0];
    std::fprintf(out, "// Made by %s when the library is built; do not edit.\n#include \"%s\"\n\nnamespace {\n", tool,
                 header);
    for (double fs : kCommonInstanceRates) {
        const std::vector<T> table = compute(fs);
        std::fprintf(out, "alignas(64) const %s %s%.0f[%zu] = {", type, prefix, fs, table.size());
        for (std::size_t k = 0; k < table.size(); ++k)
            std::fprintf(out, "%s%a%s,", k % 4 ? " " : "\n    ", double(table[k]), suffix);
        std::fprintf(out, "\n};\n");
    }
    std::fprintf(out, "}  // namespace\n\nconst %s* %s(double fs) {\n", type, function);
    for (double fs : kCommonInstanceRates) std::fprintf(out, "    if (fs == %.1f) return %s%.0f;\n", fs, prefix, fs);
    std::fprintf(out, "    return nullptr;\n}\n");
    return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace qsd
