#include <AppKit/NSWorkspace.h>

#include <Foundation/NSURL.h>

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

NSWorkspace* NSWorkspace::sharedWorkspace() {
    static NSWorkspace* workspace = make<NSWorkspace>().leak();
    return workspace;
}

bool NSWorkspace::openURLString(const std::string& address) {
    if (address.empty()) return false;
    if (_opener) return _opener(address);
    // The address is one argument; "--" is not used because xdg-open takes no options after it.
    std::string program = _command, argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // Reaped in the background: the handler may run for a while and must not become a zombie.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

bool NSWorkspace::openURL(const NSURL* url) { return url && openURLString(url->absoluteString()); }
