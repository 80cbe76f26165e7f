// Running a built program from a test as a user would, through the shell: quoting, whole-file
// reads and one run that answers the exit status with what the program wrote.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qsd::test {

// s as one shell word, whatever it holds.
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

struct ProgramRun {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out, err;
};

// Runs the shell command cmd with its standard output and error sent to outPath and errPath.
inline ProgramRun runProgram(const std::string& cmd, const std::filesystem::path& outPath,
                             const std::filesystem::path& errPath) {
    const int raw = std::system((cmd + " >" + quoted(outPath.string()) + " 2>" + quoted(errPath.string())).c_str());
    ProgramRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

}  // namespace qsd::test
