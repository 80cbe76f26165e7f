// px9-tables <source root>: regenerates plugins/PX9/QSDPX9Tables.cpp and dsp/QSDAirRespTable.cpp
// under the given source root. Output is deterministic; rerunning without changes rewrites the same
// bytes.
#include "PX9TableGen.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "px9-tables: cannot open " << path << " for writing\n";
        return false;
    }
    out << text;
    out.close();
    if (!out) {
        std::cerr << "px9-tables: cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: px9-tables <source root>\n"
                     "  writes <root>/plugins/PX9/QSDPX9Tables.cpp and <root>/dsp/QSDAirRespTable.cpp\n";
        return 2;
    }
    const std::string root = argv[1];
    const QSDPX9TableGen::Tables t = QSDPX9TableGen::buildAll();
    const bool ok = writeFile(root + "/plugins/PX9/QSDPX9Tables.cpp", QSDPX9TableGen::px9TablesSource(t)) &&
                    writeFile(root + "/dsp/QSDAirRespTable.cpp", QSDPX9TableGen::airRespSource(t));
    return ok ? 0 : 1;
}
