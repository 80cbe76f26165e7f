#include "FactoryPresets.h"

#include "MessageText.h"

#include <algorithm>
#include <cctype>

namespace qsd::render {

std::string editorConfigPath(const std::string& bundlePath, const std::string& code) {
    return bundlePath + "/Contents/Resources/QSD" + code + "_CocoaViewFactory.bundle/Contents/Resources/config.plist";
}

FactoryPresetList readFactoryPresets(const std::string& bundlePath, const std::string& code) {
    FactoryPresetList result;
    const std::string path = editorConfigPath(bundlePath, code);
    std::string reason;
    const CFOwned<CFPropertyListRef> plist = config::readConfigPropertyList(path, reason);
    if (!plist) {
        result.error = "no factory presets: cannot read " + quote(path) + ": " +
                       (reason.empty() ? "unreadable" : reasonText(reason));
        return result;
    }
    // Only the presets are read: a configuration without the rest (metadata, parameters) still
    // serves for rendering.
    if (!config::readConfigPresets(plist, result.presets) || result.presets.empty()) {
        result.error = "no factory presets in " + quote(path);
        return result;
    }
    // By preset number rather than in the drawer's order.
    std::sort(result.presets.begin(), result.presets.end(),
              [](const FactoryPreset& a, const FactoryPreset& b) { return a.id < b.id; });
    return result;
}

const FactoryPreset* findFactoryPreset(const std::vector<FactoryPreset>& presets, std::string_view name) {
    auto lower = [](std::string_view s) {
        std::string t(s);
        for (char& c : t) c = (char)std::tolower((unsigned char)c);
        return t;
    };
    for (const auto& preset : presets)
        if (lower(preset.name) == lower(name)) return &preset;
    return nullptr;
}

}  // namespace qsd::render
