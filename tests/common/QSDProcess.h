// Runs a tool as the build does: an argument list (no shell), text on standard input, and its
// exit status, standard output and standard error collected.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace qsd::test {

struct ProcessResult {
    int status = -1;
    std::string out, err;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A fresh folder under the system's temporary folder, removed with the object.
struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qsd-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Programs of a sanitizer build report the leak suppressions they used on standard error when they
// end; a test that reads a child program's standard error turns that report off for its children.
inline void quietSuppressionReports() {
    const char* options = std::getenv("LSAN_OPTIONS");
    const std::string current = options ? options : "";
    if (current.find("print_suppressions") == std::string::npos)
        setenv("LSAN_OPTIONS", (current.empty() ? "" : current + ":").append("print_suppressions=0").c_str(), 1);
}

inline ProcessResult runProcess(const std::vector<std::string>& arguments, const std::string& input = "") {
    TemporaryFolder io;
    std::ofstream(io / "in", std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (io / "in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ProcessResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readFile(io / "out");
    result.err = readFile(io / "err");
    return result;
}

}  // namespace qsd::test
