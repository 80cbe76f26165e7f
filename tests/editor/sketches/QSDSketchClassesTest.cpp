// Every view bundle but Ambrin's holds its effect's sketch class, registered under its plain name in
// the bundle's own library, so the host view can hand the controller the class object; it derives
// from the sketch base that every view bundle registers under its versioned name.
#include <gtest/gtest.h>

#include <AppKit/NSView.h>
#include <AudioToolbox/AUCocoaUIView.h>
#include <Foundation/NSBundle.h>

#include "QSDTestUnit.h"
#include "QSDViewBundleOf.h"

namespace {
struct Editor {
    const char* code;
    const char* subtype;
    bool hasSketch;
};
const Editor kEditors[] = {{"Ambrin", "Ambr", false}, {"NW4", "Nw4t", true},   {"Dorrel", "Drrl", true},
                           {"PX9", "Px9c", true},     {"Okrel", "Okrl", true}, {"Fennic", "Fnnc", true}};
}  // namespace

TEST(QSDSketchClasses, EachViewBundleRegistersItsEffectsSketch) {
    for (const Editor& e : kEditors) {
        qsd::test::Unit unit(QSD_COMPONENTS_DIR, e.subtype, "QSDe");
        ASSERT_NE(unit.au, nullptr) << e.code;
        Ref<NSBundle> bundle = qsd::test::viewBundleOf(unit.au);
        ASSERT_TRUE(bundle) << e.code;
        // The editor's own classes carry the effect and its version.
        const std::string versioned = std::string("QSD") + e.code + "_QSDParameterSketch_65794";
        const QSDClass* base = bundle->classNamed(versioned);
        ASSERT_NE(base, nullptr) << versioned;
        EXPECT_EQ(NSClassFromString(versioned), base);
        const std::string name = std::string("QSD") + e.code + "ParameterSketch";
        const QSDClass* cls = bundle->classNamed(name);
        if (!e.hasSketch) {
            EXPECT_EQ(cls, nullptr) << name;
            continue;
        }
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(QSDCFBundleGetBundleContainingAddress(cls->codeAddress()), bundle->CFBundle()) << name;
        EXPECT_TRUE(cls->isSubclassOfClass(base)) << name;
        Ref<NSObject> sketch = cls->make();
        EXPECT_NE(dynamic_cast<NSView*>(sketch.get()), nullptr) << name;
    }
}
