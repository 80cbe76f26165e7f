// QSDMetadata: the plug-in as a whole, read from the configuration's root "metadata" dictionary.
// Keys that no operation uses stay reachable through dictionary().
//
// Threads: main thread; immutable after construction.
#pragma once
#include "model/QSDConfigReading.h"

class QSDMetadata final : public NSObject {
public:
    // An absent dictionary gives a record whose every field is absent.
    explicit QSDMetadata(const NSDictionary* dictionary);

    const std::optional<std::string>& classPrefix() const { return _classPrefix; }
    const std::optional<std::string>& version() const { return _version; }
    const std::optional<std::string>& pluginLongName() const { return _pluginLongName; }
    const std::optional<std::string>& pluginURLSlug() const { return _pluginURLSlug; }
    NSDictionary* clumpsLayout() const { return _clumpsLayout.get(); }
    NSDictionary* advancedClumpsLayout() const { return _advancedClumpsLayout.get(); }
    const std::optional<std::string>& logo() const { return _logo; }
    float inset() const { return _inset; }
    QSDConfigColour color() const { return _color; }
    const std::optional<std::string>& genericHQParameter() const { return _genericHQParameter; }
    bool hasGenericHQMode() const { return _hasGenericHQMode; }
    const std::optional<std::vector<std::string>>& tabOrder() const { return _tabOrder; }
    const NSDictionary* dictionary() const { return _dictionary.get(); }

private:
    Ref<NSDictionary> _dictionary;
    std::optional<std::string> _classPrefix, _version, _pluginLongName, _pluginURLSlug, _logo, _genericHQParameter;
    Ref<NSDictionary> _clumpsLayout, _advancedClumpsLayout;
    float _inset = 0;
    QSDConfigColour _color;
    bool _hasGenericHQMode = false;
    std::optional<std::vector<std::string>> _tabOrder;
};
