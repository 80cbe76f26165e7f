// Opening files and addresses with the desktop's handler: `xdg-open` is started directly with the
// address as its one argument (no shell, so nothing in the address can change the command). The
// call does not wait for the handler.
#pragma once
#include <Foundation/NSObject.h>

#include <functional>
#include <string>

class NSURL;

class NSWorkspace final : public NSObject {
public:
    static NSWorkspace* sharedWorkspace();
    // Answers whether the handler could be started.
    bool openURLString(const std::string& address);
    bool openURL(const NSURL* url);
    bool openFile(const std::string& path) { return openURLString(path); }
    // The program started; "xdg-open" by default, looked up in PATH.
    void setOpenCommand(std::string command) { _command = std::move(command); }
    // What opens an address instead of starting a program (tests record the addresses); an empty
    // function restores the program.
    using Opener = std::function<bool(const std::string& address)>;
    void setOpener(Opener opener) { _opener = std::move(opener); }

private:
    std::string _command = "xdg-open";
    Opener _opener;
};
