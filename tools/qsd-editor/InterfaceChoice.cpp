/*
 * Builds a private home folder in the temporary directory, writes into it a settings file holding
 * the chosen interface flag, and then points HOME at that folder. The destructor points HOME back
 * and deletes the folder. Construction stops at the first failure, records why in mError and
 * leaves HOME untouched.
 */
#include "InterfaceChoice.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qsd::editortool {
namespace {
// Where an effect looks for the flag, under the home folder.
constexpr const char* kSettingsFolder = "Music/.QLDS";
constexpr const char* kSettingsFile = "Interface.interface";
}  // namespace

InterfaceChoice::InterfaceChoice(bool dark) {
    std::error_code ec;
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the created folder.
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "qsd-editor-XXXXXX").string();
    if (ec || !mkdtemp(pattern.data())) {
        mError = "cannot make a private folder for --theme";
        return;
    }
    // Recorded only once the folder exists, so the destructor removes it even if a later step
    // fails.
    mFolder = pattern;
    const std::filesystem::path folder = std::filesystem::path(mFolder) / kSettingsFolder;
    std::filesystem::create_directories(folder, ec);
    std::ofstream file(folder / kSettingsFile);
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n\t<key>interfaceDark</key>\n\t"
         << (dark ? "<true/>" : "<false/>") << "\n</dict>\n</plist>\n";
    file.close();
    // ec carries a create_directories failure, which the stream check alone would not show.
    if (ec || !file) {
        mError = "cannot write the private settings file for --theme";
        return;
    }
    if (const char* home = std::getenv("HOME")) mHome = home;
    setenv("HOME", mFolder.c_str(), 1);
}

InterfaceChoice::~InterfaceChoice() {
    // HOME was changed only on success, so it is restored only then.
    if (mError.empty()) {
        if (mHome)
            setenv("HOME", mHome->c_str(), 1);
        else
            unsetenv("HOME");
    }
    std::error_code ec;
    if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ec);
}

}  // namespace qsd::editortool
