// Writes the C++ source of the hum tables built into the PX9 library (QSDPX9HumTable.h): for each
// built rate, the table as QSDPX9HumTable::compute makes it, in hexadecimal floating point so every
// bit is kept, and QSDPX9HumTable::built, which finds a rate's table.
// Usage: QSDPX9HumTablesSource <output.cpp>
#include <cstdio>
#include <vector>

#include "QSDPX9HumTable.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Made by QSDPX9HumTablesSource when the library is built; do not edit.\n"
                 "#include \"QSDPX9HumTable.h\"\n\nnamespace {\n");
    for (double fs : QSDPX9HumTable::kBuiltRates) {
        std::vector<double> table(QSDPX9HumTable::period(fs));
        QSDPX9HumTable::compute(fs, table.data());
        std::fprintf(out, "alignas(64) const double kHum%.0f[%zu] = {", fs, table.size());
        for (std::size_t k = 0; k < table.size(); ++k) std::fprintf(out, "%s%a,", k % 4 ? " " : "\n    ", table[k]);
        std::fprintf(out, "\n};\n");
    }
    std::fprintf(out, "}  // namespace\n\nconst double* QSDPX9HumTable::built(double fs) {\n");
    for (double fs : QSDPX9HumTable::kBuiltRates) std::fprintf(out, "    if (fs == %.1f) return kHum%.0f;\n", fs, fs);
    std::fprintf(out, "    return nullptr;\n}\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
