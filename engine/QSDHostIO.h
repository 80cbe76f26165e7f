// The per-user dark-interface flag, shared by every effect through one settings file
// (~/Music/.QLDS/Interface.interface, an XML property list holding "interfaceDark").
// Host threads only: Initialize and property access.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <string>

#include "QSDProperties.h"

class QSDHostIO {
public:
    QSDHostIO();
    ~QSDHostIO() = default;
    QSDHostIO(const QSDHostIO&) = delete;
    QSDHostIO& operator=(const QSDHostIO&) = delete;

    // Reads the stored flag (0 when the file is missing or unreadable); creates the settings folder
    // when the file does not exist yet.
    void loadInterfaceSettings();
    // Stores the flag and writes it to the shared file, keeping the file's other entries.
    void updateWithDarkness(UInt8 dark);

    QSDUserInterfaceSettings ui() const { return mUi; }
    void setUi(QSDUserInterfaceSettings ui) { mUi = ui; }

    // Home folder + relative path (which starts with "/").
    static std::string interfaceSettingsPathFor(const char* relativePath);
    static std::string settingsFilePath();
    static std::string settingsFolderPath();

    // The dictionary stored in the settings file, or NULL when absent or unreadable (caller releases).
    CFDictionaryRef decryptedInterfaceFile() const;
    // Current entries, then the new ones, written atomically (temporary file and rename).
    bool writeDictToInterfaceSettingsFile(CFDictionaryRef newEntries) const;

private:
    QSDUserInterfaceSettings mUi;
};
