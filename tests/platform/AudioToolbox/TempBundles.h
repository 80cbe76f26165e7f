// Throw-away component bundles for the host tests: a temporary folder and bundles in it whose
// Info.plist text and binary each test chooses.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qsd::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qsd-host-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        mPath = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return mPath; }
    std::string operator/(const std::string& child) const { return mPath + "/" + child; }

private:
    std::string mPath;
};

// One "AudioComponents" entry; codes are written as four-character strings.
inline std::string componentEntry(const std::string& type, const std::string& subtype, const std::string& manufacturer,
                                  const std::string& name, const std::string& factory = "QSDTestEffectFactory",
                                  unsigned version = 65536) {
    return "<dict><key>type</key><string>" + type + "</string><key>subtype</key><string>" + subtype +
           "</string><key>manufacturer</key><string>" + manufacturer + "</string><key>name</key><string>" + name +
           "</string><key>factoryFunction</key><string>" + factory + "</string><key>version</key><integer>" +
           std::to_string(version) + "</integer></dict>";
}

inline std::string infoPlist(const std::string& componentEntries, const std::string& executable = "Fixture") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>" +
           executable + "</string><key>AudioComponents</key><array>" + componentEntries + "</array></dict></plist>\n";
}

// Makes <folder>/<name>.component with the given Info.plist text (none when empty) and, when
// binaryTarget is given, Contents/x86_64-linux/<executable>.so as a symbolic link to it.
inline std::string makeBundle(const std::string& folder, const std::string& name, const std::string& plistText,
                              const std::string& binaryTarget = {}, const std::string& executable = "Fixture") {
    namespace fs = std::filesystem;
    const fs::path bundle = fs::path(folder) / (name + ".component");
    fs::create_directories(bundle / "Contents" / "x86_64-linux");
    if (!plistText.empty()) std::ofstream(bundle / "Contents" / "Info.plist") << plistText;
    if (!binaryTarget.empty())
        fs::create_symlink(binaryTarget, bundle / "Contents" / "x86_64-linux" / (executable + ".so"));
    return bundle.string();
}

}  // namespace qsd::test
