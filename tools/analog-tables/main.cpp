// analog-tables <source root>: regenerates dsp/QSDAnalogTables.cpp under the given source root.
// Output is deterministic; rerunning without changes rewrites the same bytes.
#include "AnalogTableGen.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: analog-tables <source root>\n  writes <root>/dsp/QSDAnalogTables.cpp\n";
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/dsp/QSDAnalogTables.cpp";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "analog-tables: cannot open " << path << " for writing\n";
        return 1;
    }
    out << QSDAnalogTableGen::source(QSDAnalogTableGen::buildClip(), QSDAnalogTableGen::buildSat());
    out.close();
    if (!out) {
        std::cerr << "analog-tables: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
