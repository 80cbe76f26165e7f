// Editor configurations written in a test from a few keys: numbers, texts, dictionaries and arrays
// of the property-list model, a parameter item that meets every invariant of the configuration
// reader, and a clump item of parameters.
#pragma once
#include <Foundation/NSDictionary.h>
#include <Foundation/NSValue.h>

#include <string>
#include <utility>
#include <vector>

namespace qsd::test {

using Entries = std::vector<std::pair<std::string, Ref<NSObject>>>;
inline Ref<NSObject> num(double v) { return NSNumber::numberWithDouble(v); }
inline Ref<NSObject> str(std::string s) { return make<NSString>(std::move(s)); }
inline Ref<NSDictionary> dict(Entries entries) { return make<NSDictionary>(std::move(entries)); }
inline Ref<NSArray> arr(std::vector<Ref<NSObject>> objects) { return make<NSArray>(std::move(objects)); }

// A configuration parameter that meets every invariant; `changes` replace or add keys.
inline Ref<NSDictionary> paramItem(int pid, const std::string& codename, Entries changes = {}) {
    Ref<NSDictionary> d = dict({{"pid", num(pid)},
                                {"codesafeName", str(codename)},
                                {"name", str(codename)},
                                {"minValue", num(0)},
                                {"maxValue", num(100)},
                                {"initialValue", num(50)},
                                {"granularity", num(1)},
                                {"fineGranularity", num(0.1)},
                                {"coarseGranularity", num(10)},
                                {"formatString", str("%.0f")}});
    for (auto& [key, value] : changes) d->setObjectForKey(value.get(), key);
    return d;
}
inline Ref<NSDictionary> clumpItem(Entries metadata, std::vector<Ref<NSObject>> parameters) {
    return dict({{"metadata", dict(std::move(metadata))}, {"parameters", arr(std::move(parameters))}});
}

}  // namespace qsd::test
