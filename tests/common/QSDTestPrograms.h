// Running a built program from a test as a user would, through the shell: quoting, and one run
// that answers the exit status with what the program wrote. Runs without a shell, whole-file reads
// and temporary folders are in QSDProcess.h.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "QSDProcess.h"

namespace qsd::test {

// s as one shell word, whatever it holds.
inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the shell command cmd with its standard output and error sent to outPath and errPath.
inline ProcessResult runProgram(const std::string& cmd, const std::filesystem::path& outPath,
                                const std::filesystem::path& errPath) {
    const int raw = std::system((cmd + " >" + quoted(outPath.string()) + " 2>" + quoted(errPath.string())).c_str());
    ProcessResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

}  // namespace qsd::test
