// Runs a tool as the build does: an argument list (no shell), text on standard input, and its
// exit status, standard output and standard error collected.
#pragma once
#include <csignal>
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

// A program running beside the test (a path, or a name found in PATH), for peers that must be
// served while they run (another X client reading the clipboard this process owns): its input is
// `input`, its output is collected, and it is ended (by its own pid) if it still runs when the
// object goes.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& arguments, const std::string& input = "") {
        std::ofstream(_io / "in", std::ios::binary) << input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, (_io / "in").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (_io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (_io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) _pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundProcess() {
        if (_pid > 0 && !finished()) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    bool started() const { return _pid > 0; }
    // Whether it has ended (without waiting); its status is then known.
    bool finished() { return reap(WNOHANG); }
    // Waits for it to end; its exit status (-1 when it did not exit).
    int wait() {
        reap(0);
        return _status;
    }
    int status() const { return _status; }
    std::string out() const { return readFile(_io / "out"); }
    std::string err() const { return readFile(_io / "err"); }

private:
    bool reap(int options) {
        if (_pid <= 0 || _reaped) return true;
        int status = 0;
        if (waitpid(_pid, &status, options) != _pid) return false;
        _reaped = true;
        _status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

    TemporaryFolder _io;
    pid_t _pid = 0;
    bool _reaped = false;
    int _status = -1;
};

inline ProcessResult runProcess(const std::vector<std::string>& arguments, const std::string& input = "") {
    BackgroundProcess process(arguments, input);
    ProcessResult result;
    if (process.started()) result.status = process.wait();
    result.out = process.out();
    result.err = process.err();
    return result;
}

}  // namespace qsd::test
