// Opening files and addresses with the desktop's handler: `xdg-open` is started directly with the
// address as its one argument (no shell, so nothing in the address can change the command). The
// call does not wait for the handler.
#pragma once
#include <Foundation/NSObject.h>

#include <string>

class NSWorkspace final : public NSObject {
public:
    static NSWorkspace* sharedWorkspace();
    // Answers whether the handler could be started.
    bool openURLString(const std::string& address);
    bool openFile(const std::string& path) { return openURLString(path); }
    // The program started (tests point it elsewhere); "xdg-open" by default, looked up in PATH.
    void setOpenCommand(std::string command) { _command = std::move(command); }

private:
    std::string _command = "xdg-open";
};
