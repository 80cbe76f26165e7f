// QSDConfig: the root of the editor's configuration model, assembled from the view bundle's
// property list "config" (either encoding): metadata, clumps with their parameters (numbered by
// position), the preset table and its sections. A parameter (the preset table too) that names no
// "color" takes the plug-in's, the metadata's "color".
//
// The editor indexes arrays by pid and divides by step sizes, so a configuration that breaks an
// invariant (pids not exactly 0..N-1, repeated names, an inverted range or a default outside it, a
// step not above zero, a logarithmic range through zero, an unsafe value format, a tab order or
// preset naming no parameter, ...) is refused when the bundle's config is loaded: the reason,
// naming the key, goes to the log and no configuration is returned.
//
// Threads: main thread; immutable after assembly.
#pragma once
#include <CoreFoundation/CFBundle.h>

#include "model/QSDClump.h"
#include "model/QSDMetadata.h"
#include "model/QSDParameter.h"
#include "model/QSDPresets.h"

class QSDConfig final : public NSObject {
public:
    // The bundle's resource `name`.plist. A missing resource gives an empty configuration; one
    // that cannot be read as a property-list dictionary (a folder, a device, a FIFO, a file too
    // large, other bytes) or that breaks an invariant gives null, with the reason logged in one line.
    static Ref<QSDConfig> configNamedFromBundle(const std::string& name, CFBundleRef bundle);
    // The same checks on a root dictionary already read.
    static Ref<QSDConfig> validatedConfigWithDictionary(const NSDictionary* root);

    // Assembly as it stands, without checks (an absent root gives an empty configuration).
    explicit QSDConfig(const NSDictionary* root);
    // The first broken invariant, naming the parameter and key; nothing when all hold.
    std::optional<std::string> invariantViolation() const;

    QSDMetadata* metadata() const { return _metadata.get(); }
    const std::vector<Ref<QSDClump>>& clumps() const { return _clumps; }
    QSDPresets* presets() const { return _presets.get(); }
    NSDictionary* categorizedPresets() const { return _categorizedPresets.get(); }
    int64_t numParameters() const { return _numParameters; }

    void enumerateParametersWithBlock(const std::function<void(QSDParameter*, QSDClump*)>& block) const;
    void enumerateClumpsOfType(QSDClumpType type, const std::function<void(QSDClump*)>& block) const;
    std::vector<Ref<QSDClump>> clumpsOfType(QSDClumpType type) const;
    bool hasAdvancedControls() const;
    QSDParameter* parameterForPid(int64_t pid) const;
    // Matches codesafeName, or minimalName where it differs; the first match in clump order.
    QSDParameter* parameterForCodename(const std::string& name) const;
    Ref<QSDPluginLayout> pluginLayoutForBounds(NSRect bounds) const;
    Ref<QSDPluginLayout> advancedLayoutForBounds(NSRect bounds) const;

private:
    Ref<QSDMetadata> _metadata;
    std::vector<Ref<QSDClump>> _clumps;
    Ref<QSDPresets> _presets;
    Ref<NSDictionary> _categorizedPresets;
    int64_t _numParameters = 0;
};
