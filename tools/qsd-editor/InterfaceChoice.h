// The light or dark editor for one run, without touching the user's stored choice. An effect reads
// the per-user interface flag from the settings file in the home folder when it is initialised,
// and keeps it; while an InterfaceChoice lives, $HOME names a private folder whose settings file
// holds the chosen flag, so an effect initialised then opens its editor in that theme. The real
// home folder (and its settings file) is never written. A theme the user picks in the editor later
// is stored as usual.
//
// Threads: main thread, while no other thread reads the environment.
#pragma once
#include <optional>
#include <string>

namespace qsd::editortool {

class InterfaceChoice {
public:
    explicit InterfaceChoice(bool dark);
    ~InterfaceChoice();  // restores $HOME and removes the private folder
    InterfaceChoice(const InterfaceChoice&) = delete;
    InterfaceChoice& operator=(const InterfaceChoice&) = delete;
    // "" once in force; else why not (the stored choice then stands).
    const std::string& error() const { return mError; }

private:
    std::string mFolder;
    std::optional<std::string> mHome;  // $HOME as it was (none: unset)
    std::string mError;
};

}  // namespace qsd::editortool
