// The table of value formats that the editor's rule and the configuration builder's are both
// tested against (value-formats.txt beside this header): each format with whether it is accepted.
#pragma once
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qsd::test {

inline std::vector<std::pair<std::string, bool>> valueFormatCases() {
    std::ifstream file(std::string(QSD_TEST_COMMON_DIR) + "/value-formats.txt");
    std::vector<std::pair<std::string, bool>> cases;
    for (std::string line; std::getline(file, line);) {
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        cases.emplace_back(line.substr(tab + 1), line.substr(0, tab) == "accept");
    }
    return cases;
}

}  // namespace qsd::test
