// QSDClump: one group of parameters with its own label and layout, read from the "metadata" of an
// item of the configuration's "clumps". The loader sets its cid (position) and parameters.
//
// Threads: main thread; immutable once loaded.
#pragma once
#include "model/QSDConfigReading.h"

class QSDParameter;

enum QSDClumpType : int32_t { QSDClumpTypeNormal = 0, QSDClumpTypeAdvanced = 1, QSDClumpTypePowerBox = 2 };

class QSDClump final : public NSObject {
public:
    explicit QSDClump(const NSDictionary* dictionary);
    ~QSDClump() override;

    const std::optional<std::string>& label() const { return _label; }
    const std::optional<std::vector<float>>& labelBorder() const { return _labelBorder; }
    NSDictionary* taggedLabels() const { return _taggedLabels.get(); }
    NSDictionary* inset() const { return _inset.get(); }
    QSDClumpType clumpType() const { return _clumpType; }
    bool showInteriorBorders() const { return _showInteriorBorders; }
    NSDictionary* computedLayout() const { return _computedLayout.get(); }
    NSDictionary* layoutConstraints() const { return _layoutConstraints.get(); }
    const std::optional<std::string>& name() const { return _name; }
    const NSDictionary* dictionary() const { return _dictionary.get(); }

    const std::vector<Ref<QSDParameter>>& parameters() const { return _parameters; }
    void setParameters(std::vector<Ref<QSDParameter>> parameters) { _parameters = std::move(parameters); }
    int64_t cid() const { return _cid; }
    void setCid(int64_t cid) { _cid = cid; }

private:
    Ref<NSDictionary> _dictionary;
    std::optional<std::string> _label, _name;
    std::optional<std::vector<float>> _labelBorder;
    Ref<NSDictionary> _taggedLabels, _inset, _computedLayout, _layoutConstraints;
    QSDClumpType _clumpType;
    bool _showInteriorBorders;
    std::vector<Ref<QSDParameter>> _parameters;
    int64_t _cid;
};
