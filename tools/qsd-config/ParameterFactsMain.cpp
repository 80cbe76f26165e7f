// One effect's facts tool, built with that effect's library (the build names its table's header
// and description: QSD_FACTS_HEADER, QSD_FACTS_DESCRIPTION):
//
//   qsd-<code>-facts FACTS.json ROWS.inc
//
// writes the configuration's parameter facts and the host view's rows (ParameterFacts.h). A file
// whose text is already the same is left untouched, so a change elsewhere in the effect rebuilds
// nothing downstream. Errors are one line on standard error; exit status 1 (2 for usage).
#include QSD_FACTS_HEADER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ParameterFacts.h"

namespace {

void writeIfChanged(const std::string& text, const std::string& path) {
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream old;
        if (in && (old << in.rdbuf()) && old.str() == text) return;
    }
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw qsd::facts::FactsError("cannot write " + temporary);
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) throw qsd::facts::FactsError("cannot write " + path + ": " + error.message());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " FACTS.json ROWS.inc\n";
        return 2;
    }
    try {
        const QSDPluginDescription& description = QSD_FACTS_DESCRIPTION;
        writeIfChanged(qsd::facts::configurationFacts(description), argv[1]);
        writeIfChanged(
            "// Made at build time from the effect's parameter table (one row per parameter, in id order).\n" +
                qsd::facts::hostViewRows(description),
            argv[2]);
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
