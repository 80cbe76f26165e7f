/*
 * Finds the effects that the AudioToolbox search path holds, describes them, and routes the
 * toolbox's own log lines. describeComponent fills an EffectRecord from a component and its
 * bundle's Info.plist. listEffects describes every component, and lookUpEffect either registers a
 * bundle folder or matches a name through findEffect. Log lines reach toolboxLine, which prints
 * them to stderr unless a ToolboxReasons is alive. Live holders form a stack through gHolding and
 * mOuter, so they must end in reverse order of creation.
 */
#include "EffectCatalog.h"

#include "CFSupport.h"
#include "MessageText.h"

#include <AudioToolbox/AudioToolbox.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qsd::render {
namespace {

// An Info.plist key that may carry a plug-in's code name ("PX9"). Bundles made by
// qsd_add_component have none: there the code name is read from the factory function's name
// ("QSDPX9Factory"), and the executable name and the bundle identifier's "qsd-<Product>"
// component find the effect too.
constexpr const char* kCodeNameKey = "QSDCodeName";

// The factoryFunction of the AudioComponents entry that describes this unit (by its name), or of
// the only entry.
std::string factoryFunction(CFDictionaryRef info, const std::string& unitName) {
    if (!info) return "";
    CFOwned<CFStringRef> key(createCFString("AudioComponents"));
    const void* list = CFDictionaryGetValue(info, key.get());
    if (!list || CFGetTypeID(list) != CFArrayGetTypeID()) return "";
    const auto entries = static_cast<CFArrayRef>(list);
    const CFIndex count = CFArrayGetCount(entries);
    // Answers "" when info is null, when it has no AudioComponents array, or when no entry
    // matches. Entries that are not dictionaries are skipped.
    for (CFIndex i = 0; i < count; ++i) {
        const void* entry = CFArrayGetValueAtIndex(entries, i);
        if (!entry || CFGetTypeID(entry) != CFDictionaryGetTypeID()) continue;
        const auto dict = static_cast<CFDictionaryRef>(entry);
        // With a single entry the name is not compared, so its factoryFunction is used even when
        // its name differs from unitName. With several entries, the first whose name equals
        // unitName wins.
        if (count == 1 || infoString(dict, "name") == unitName) return infoString(dict, "factoryFunction");
    }
    return "";
}

// ".component" has 10 characters, so "x.component" counts as a path but a bare ".component" does
// not.
bool looksLikePath(const std::string& query) {
    return query.find('/') != std::string::npos || (query.size() > 10 && query.ends_with(".component"));
}

// The innermost live ToolboxReasons, or null when none is holding lines.
ToolboxReasons* gHolding = nullptr;
const char* gProgramName = "qsd-render";

}  // namespace

// The context argument from the log handler is ignored.
void toolboxLine(void*, const char* text) {
    if (gHolding)
        gHolding->mLines.emplace_back(text);
    else
        std::fprintf(stderr, "%s: %s\n", gProgramName, text);
}

void setProgramName(const char* name) { gProgramName = name; }
const char* programName() { return gProgramName; }

void routeToolboxMessages() { QSDAudioComponentSetLogHandler(&toolboxLine, nullptr); }

// Each new holder stacks on the current one, and the destructor restores mOuter.
ToolboxReasons::ToolboxReasons() : mOuter(gHolding) { gHolding = this; }

ToolboxReasons::~ToolboxReasons() {
    gHolding = mOuter;
    // Lines not taken are replayed after gHolding is restored, so they reach the outer holder, or
    // stderr when there is none.
    for (const std::string& line : mLines) toolboxLine(nullptr, line.c_str());
}

std::string ToolboxReasons::take(const std::string& prefix) {
    if (mLines.empty()) return "";
    // Only the last line is answered; the earlier ones are cleared too, so the destructor never
    // prints them.
    std::string last = mLines.back();
    mLines.clear();
    // A line that does not start with the prefix is answered whole.
    return !prefix.empty() && last.starts_with(prefix) ? last.substr(prefix.size()) : last;
}

void addBuildTreeSearchFolder() {
#ifdef QSD_BUILD_COMPONENTS_DIR
    QSDAudioComponentAddSearchFolder(QSD_BUILD_COMPONENTS_DIR);
#endif
}

void addOwnSearchFolder(const char* buildBinaryDir) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, no folder is added.
    if (ec) return;
    // An error from equivalent, such as a missing buildBinaryDir, counts as not equal, so the
    // installed layout is tried.
    if (std::filesystem::equivalent(self.parent_path(), buildBinaryDir, ec)) {
        addBuildTreeSearchFolder();
        return;
    }
    const std::filesystem::path folder = self.parent_path() / QSD_INSTALLED_COMPONENTS_FROM_BIN;
    // The folder is added only if it exists, with ".." parts resolved lexically.
    if (std::filesystem::is_directory(folder, ec)) QSDAudioComponentAddSearchFolder(folder.lexically_normal().c_str());
}

EffectRecord describeComponent(AudioComponent component) {
    EffectRecord r;
    r.component = component;
    AudioComponentGetDescription(component, &r.description);
    CFOwned<CFStringRef> name;
    if (AudioComponentCopyName(component, name.out()) == noErr) r.name = stringFromCF(name.get());
    char path[4096];
    if (QSDAudioComponentCopyBundlePath(component, path, sizeof path) == noErr) r.bundlePath = path;
    // Without a bundle path the Info.plist fields stay empty, so only the name and product
    // candidates can match this record.
    if (r.bundlePath.empty()) return r;

    CFOwned<CFURLRef> url(createFileURL(r.bundlePath));
    // Bundle objects live for the process; CFBundleCreate answers the shared one.
    CFOwned<CFBundleRef> bundle(url ? CFBundleCreate(kCFAllocatorDefault, url.get()) : nullptr);
    if (!bundle) return r;
    CFDictionaryRef info = CFBundleGetInfoDictionary(bundle.get());
    r.executable = infoString(info, "CFBundleExecutable");
    r.bundleIdentifier = infoString(info, "CFBundleIdentifier");
    r.codeName = infoString(info, kCodeNameKey);
    // The code name comes from the QSDCodeName key, then from the factory function's name; codeOf
    // later falls back to the executable.
    if (r.codeName.empty()) r.codeName = codeNameFromFactoryFunction(factoryFunction(info, r.name));
    return r;
}

std::vector<EffectRecord> listEffects() {
    std::vector<EffectRecord> effects;
    // A zeroed description matches every component, so the walk visits all of them in search
    // order.
    const AudioComponentDescription any{};
    for (AudioComponent c = AudioComponentFindNext(nullptr, &any); c; c = AudioComponentFindNext(c, &any))
        effects.push_back(describeComponent(c));
    return effects;
}

EffectLookup lookUpEffect(const std::string& query) {
    EffectLookup result;
    std::error_code ec;
    // A path-like query that is not a directory falls through to name matching; if that fails, the
    // "no effect bundle" message is used.
    if (looksLikePath(query) && std::filesystem::is_directory(query, ec)) {
        const std::string absolute = std::filesystem::canonical(query, ec).string();
        // Holds the toolbox's lines while the bundle registers. On failure, take keeps only the
        // skip line that carries the reason. On success, the held lines are printed when reasons
        // ends.
        ToolboxReasons reasons;
        AudioComponent c = QSDAudioComponentRegisterBundle(absolute.c_str());
        if (!c) {
            // The prefix is built from the canonical path, so it matches only if the toolbox's
            // skip line names the bundle by that same absolute path.
            const std::string why = reasons.take("skipping bundle " + absolute + ": ");
            result.error = "cannot load effect bundle " + quote(query) + (why.empty() ? "" : ": " + reasonText(why));
        } else {
            result.effect = describeComponent(c);
        }
        return result;
    }
    const std::vector<EffectRecord> effects = listEffects();
    if (const EffectRecord* e = findEffect(effects, query)) {
        result.effect = *e;
        return result;
    }
    result.error = looksLikePath(query)
                       ? "no effect bundle at " + quote(query)
                       : "unknown effect " + quote(query) + " (qsd-render --list shows the installed effects)";
    return result;
}

}  // namespace qsd::render
