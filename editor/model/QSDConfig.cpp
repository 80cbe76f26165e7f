/*
 * Assembles the configuration model from a root dictionary and then vets it. The constructor walks
 * "clumps", building a clump from each item's "metadata" and a parameter from each of its
 * "parameters". It links each parameter to its clump, gives it the plug-in colour when it names
 * none, and counts every parameter. Lookups scan clumps and parameters in stored order and stop at
 * the first match. invariantViolation runs its checks in a fixed order and reports only the first
 * failure. The two factory functions return a configuration only when that check finds nothing.
 */
#include "model/QSDConfig.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <set>

#include "drawing/QSDBundleResources.h"
#include "drawing/QSDPluginLayout.h"

QSDConfig::QSDConfig(const NSDictionary* root) {
    // A missing root or a "metadata" that is not a dictionary hands null to QSDMetadata.
    _metadata = make<QSDMetadata>(root ? dynamic_cast<NSDictionary*>(root->objectForKey("metadata")) : nullptr);
    // A parameter that names no colour of its own wears the plug-in's (the colour behind the power
    // box), so its control's pill, outline and marks match the editor rather than turning black.
    const QSDConfigColour pluginColour = _metadata->color();
    if (const auto* items = root ? dynamic_cast<const NSArray*>(root->objectForKey("clumps")) : nullptr) {
        // cid counts every item, including items that are not dictionaries. Such an item still
        // gives a clump with no parameters, so each cid equals the item's position.
        int64_t cid = 0;
        for (const auto& element : items->objects()) {
            const auto* item = dynamic_cast<const NSDictionary*>(element.get());
            auto clump = make<QSDClump>(item ? dynamic_cast<NSDictionary*>(item->objectForKey("metadata")) : nullptr);
            clump->setCid(cid++);
            std::vector<Ref<QSDParameter>> parameters;
            if (const auto* list = item ? dynamic_cast<const NSArray*>(item->objectForKey("parameters")) : nullptr)
                for (const auto& entry : list->objects()) {
                    auto parameter = make<QSDParameter>(dynamic_cast<NSDictionary*>(entry.get()));
                    parameter->setClump(clump.get());
                    // The clump link is set before the colour is taken.
                    parameter->takeColorIfNoneGiven(pluginColour);
                    parameters.push_back(parameter);
                }
            // This total later becomes the exact pid range: clumps of 3 and 2 parameters give 5,
            // so pids must be exactly 0..4.
            _numParameters += (int64_t)parameters.size();
            clump->setParameters(std::move(parameters));
            _clumps.push_back(clump);
        }
    }
    // categorizedPresets is read only when "presets" is a dictionary.
    if (auto* presets = root ? dynamic_cast<NSDictionary*>(root->objectForKey("presets")) : nullptr) {
        _presets = make<QSDPresets>(presets);
        _presets->takeColorIfNoneGiven(pluginColour);
        _categorizedPresets = dynamic_cast<NSDictionary*>(root->objectForKey("categorizedPresets"));
    }
}

void QSDConfig::enumerateParametersWithBlock(const std::function<void(QSDParameter*, QSDClump*)>& block) const {
    // Visits clumps in configuration order, and parameters in clump order within each.
    for (const auto& clump : _clumps)
        for (const auto& parameter : clump->parameters()) block(parameter.get(), clump.get());
}

void QSDConfig::enumerateClumpsOfType(QSDClumpType type, const std::function<void(QSDClump*)>& block) const {
    for (const auto& clump : _clumps)
        if (clump->clumpType() == type) block(clump.get());
}

std::vector<Ref<QSDClump>> QSDConfig::clumpsOfType(QSDClumpType type) const {
    std::vector<Ref<QSDClump>> clumps;
    enumerateClumpsOfType(type, [&](QSDClump* clump) { clumps.push_back(clump); });
    return clumps;
}

bool QSDConfig::hasAdvancedControls() const { return !clumpsOfType(QSDClumpTypeAdvanced).empty(); }

// Linear scan; the first parameter with that pid, or null.
QSDParameter* QSDConfig::parameterForPid(int64_t pid) const {
    for (const auto& clump : _clumps)
        for (const auto& parameter : clump->parameters())
            if (parameter->pid() == pid) return parameter.get();
    return nullptr;
}

QSDParameter* QSDConfig::parameterForCodename(const std::string& name) const {
    for (const auto& clump : _clumps)
        for (const auto& parameter : clump->parameters()) {
            // For each parameter the codesafeName is tried before the minimalName. Across
            // parameters, an earlier parameter wins even if it matches only by minimalName.
            if (parameter->codesafeName() == name) return parameter.get();
            if (parameter->minimalName() == name) return parameter.get();
        }
    return nullptr;
}

Ref<QSDPluginLayout> QSDConfig::pluginLayoutForBounds(NSRect bounds) const {
    // Both layouts receive the total clump count and no constraints; only the metadata layout
    // differs.
    return QSDPluginLayout::layoutForLayoutBoundsCountConstraints(_metadata->clumpsLayout(), bounds,
                                                                  (NSInteger)_clumps.size(), nullptr);
}

Ref<QSDPluginLayout> QSDConfig::advancedLayoutForBounds(NSRect bounds) const {
    return QSDPluginLayout::layoutForLayoutBoundsCountConstraints(_metadata->advancedClumpsLayout(), bounds,
                                                                  (NSInteger)_clumps.size(), nullptr);
}

namespace {
std::string describe(const QSDParameter& p) {
    // Names by codesafeName when present, else by pid.
    return p.codesafeName() ? "parameter " + *p.codesafeName() : "parameter with pid " + std::to_string(p.pid());
}
std::string number(float value) {
    char buffer[32];
    // %g keeps messages short: 0.5 gives "0.5" and 1000000 gives "1e+06".
    std::snprintf(buffer, sizeof buffer, "%g", (double)value);
    return buffer;
}

std::optional<std::string> parameterViolation(const QSDParameter& p) {
    const std::string who = describe(p);
    if (!p.codesafeName()) return who + ": \"codesafeName\" is missing";
    // Non-finite values are rejected first, because a NaN fails every comparison and would slip
    // past the range checks below.
    for (float value : {p.minValue(), p.maxValue(), p.initialValue()})
        if (!std::isfinite(value)) return who + ": \"minValue\", \"maxValue\" and \"initialValue\" must be finite";
    // Equal minimum and maximum are accepted.
    if (p.minValue() > p.maxValue())
        return who + ": \"minValue\" " + number(p.minValue()) + " is above \"maxValue\" " + number(p.maxValue());
    if (p.initialValue() < p.minValue() || p.initialValue() > p.maxValue())
        return who + ": \"initialValue\" " + number(p.initialValue()) + " is outside " + number(p.minValue()) + ".." +
               number(p.maxValue());
    const std::pair<const char*, float> steps[] = {{"granularity", p.granularity()},
                                                   {"fineGranularity", p.fineGranularity()},
                                                   {"coarseGranularity", p.coarseGranularity()}};
    // !(step > 0) also catches NaN, and isfinite catches infinity.
    for (const auto& [key, step] : steps)
        if (!(step > 0) || !std::isfinite(step))
            return who + ": \"" + key + "\" " + number(step) + " is not above zero";
    // A logarithmic range needs a minimum above zero; zero and negative values fail.
    if (p.logarithmic() && !(p.minValue() > 0))
        return who + ": \"minValue\" " + number(p.minValue()) + " of a logarithmic parameter is not above zero";
    if (p.controlType() == QSDControlTypeBoolean && !(p.controlScale() > 0))
        return who + ": \"controlScale\" of a Boolean control is not above zero";
    if (p.formatString() && !QSDIsSafeValueFormat(*p.formatString()))
        return who + ": \"formatString\" \"" + *p.formatString() +
               "\" is not one floating-point conversion with width and precision of at most " +
               std::to_string(kQSDValueFormatMaxField);
    // A logarithmic hertz parameter starting at 1000 or more may omit both the format and the
    // string values. 1000..20000 Hz passes; 20..20000 Hz needs one of them.
    const bool kiloHertzOnly = p.unit() == QSDParameterUnitHertz && p.logarithmic() && p.minValue() >= 1000;
    if (!p.formatString() && !p.stringValues() && !kiloHertzOnly)
        return who + ": \"formatString\" is missing and there are no \"stringValues\"";
    return std::nullopt;
}
}  // namespace

std::optional<std::string> QSDConfig::invariantViolation() const {
    // One slot per expected pid. A slot is written only after its pid passes the range and repeat
    // checks.
    std::vector<const QSDParameter*> byPid((size_t)_numParameters, nullptr);
    std::set<std::string> codenames;
    std::optional<std::string> violation;
    enumerateParametersWithBlock([&](QSDParameter* p, QSDClump*) {
        // The block cannot stop the walk, so each later call returns at once after the first
        // violation.
        if (violation) return;
        // This runs first, so a codesafeName is known to be present before it is dereferenced
        // below.
        if ((violation = parameterViolation(*p))) return;
        // With N parameters, each pid in 0..N-1 and no repeats, every pid appears exactly once.
        // Pids 0, 2, 2 report the third parameter as repeating the second.
        if (p->pid() < 0 || p->pid() >= _numParameters) {
            violation = describe(*p) + ": \"pid\" " + std::to_string(p->pid()) + " is outside 0.." +
                        std::to_string(_numParameters - 1);
        } else if (byPid[(size_t)p->pid()]) {
            violation = describe(*p) + ": \"pid\" " + std::to_string(p->pid()) + " is repeated (" +
                        describe(*byPid[(size_t)p->pid()]) + ")";
        } else if (!codenames.insert(*p->codesafeName()).second) {
            violation = describe(*p) + ": \"codesafeName\" is repeated";
        } else {
            byPid[(size_t)p->pid()] = p;
        }
    });
    if (violation) return violation;
    // minimalNames: unique, and never another parameter's codesafeName (lookups take the first match).
    std::set<std::string> minimalNames;
    enumerateParametersWithBlock([&](QSDParameter* p, QSDClump*) {
        // Skips parameters without a minimalName, and those whose minimalName is their own
        // codesafeName.
        if (violation || !p->minimalName() || *p->minimalName() == *p->codesafeName()) return;
        // codenames already holds every codesafeName from the first pass.
        if (codenames.count(*p->minimalName()) || !minimalNames.insert(*p->minimalName()).second)
            violation = describe(*p) + ": \"minimalName\" " + *p->minimalName() + " names another parameter too";
    });
    if (violation) return violation;
    auto known = [&](const std::string& name) { return codenames.count(name) > 0; };
    // Tab-order entries must be codesafeNames; minimalNames are not accepted here.
    if (const auto& tabOrder = _metadata->tabOrder())
        for (const auto& name : *tabOrder)
            if (!known(name)) return "metadata: \"tabOrder\" names no parameter " + name;
    // The generic HQ parameter is checked only when that mode is on.
    if (_metadata->hasGenericHQMode() && !known(_metadata->genericHQParameter().value_or("")))
        return "metadata: \"genericHQParameter\" names no parameter";
    if (_presets) {
        const size_t n = _presets->count();
        if (n == 0) return "presets: \"stringValues\" is missing";
        // The presets act as a stepped control over their names: 4 names require min 0, max 3 and
        // granularity 1.
        if (_presets->minValue() != 0 || _presets->maxValue() != (float)(n - 1) || _presets->granularity() != 1)
            return "presets: \"minValue\" 0, \"maxValue\" " + std::to_string(n - 1) +
                   " and \"granularity\" 1 are required";
        // There must be exactly one value set per preset name.
        if (!_presets->presetValues() || _presets->presetValues()->count() != n)
            return "presets: \"values\" needs one value set per name";
        for (size_t i = 0; i < n; ++i) {
            const NSDictionary* set = _presets->presetValueSetForValue(i);
            if (!set) return "presets: \"values\" entry " + std::to_string(i) + " is not a dictionary";
            for (const auto& [name, value] : set->entries()) {
                const QSDParameter* p = parameterForCodename(name);
                // The lookup also matches minimalNames, so the extra comparison requires the key
                // to be the codesafeName itself.
                if (!p || *p->codesafeName() != name)
                    return "presets: \"values\" of " + _presets->presetNameForValue(i) + " names no parameter " + name;
                // Each value must be an NSNumber with a finite value.
                if (!dynamic_cast<const NSNumber*>(value.get()) || !std::isfinite(QSDDoubleValue(value.get())))
                    return "presets: \"values\" of " + _presets->presetNameForValue(i) + " gives " + name +
                           " no number";
            }
        }
    }
    return std::nullopt;
}

Ref<QSDConfig> QSDConfig::validatedConfigWithDictionary(const NSDictionary* root) {
    auto config = make<QSDConfig>(root);
    // Assembly never fails; refusal comes only from the check.
    if (const auto violation = config->invariantViolation()) {
        NSLog(CFSTR("config refused: %s"), violation->c_str());
        return nullptr;
    }
    return config;
}

Ref<QSDConfig> QSDConfig::configNamedFromBundle(const std::string& name, CFBundleRef bundle) {
    const std::string path = QSDBundleResourcePath(bundle, name, "plist");
    // With no resource, a root-less configuration is still run through the checks.
    if (path.empty()) return validatedConfigWithDictionary(nullptr);  // no resource: an empty editor
    // A resource that is there but cannot be read (a folder, a device, a FIFO, a file too large,
    // not a property list) gives no configuration, and so no editor, rather than an empty one.
    std::string reason;
    // On a failed read, reason receives the cause that is logged below.
    Ref<NSData> data = NSData::dataWithContentsOfFile(path, &reason);
    Ref<NSDictionary> root = data ? NSDictionary::dictionaryWithPropertyListData(data.get()) : nullptr;
    if (!root) {
        // Logs the read failure's reason when there is no data; otherwise it says the file is not
        // a property-list dictionary.
        NSLog(CFSTR("config refused: %s"),
              (data ? "\u201c" + path + "\u201d is not a property-list dictionary." : reason).c_str());
        return nullptr;
    }
    return validatedConfigWithDictionary(root.get());
}
