// Small helpers of the manual tests that run programs: shell quoting and whole-file reads.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace manualtest {

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace manualtest
