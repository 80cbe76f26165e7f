// Two versions of one editor's view bundle loaded into one host: each registers the editor's
// classes under names that carry its version, so both sets are there and neither answers for the
// other; the classes both name alike (the factory, the effect's sketch) are found per bundle, and
// each factory's editor finds its own sketch class, derived from its own versioned base classes.
#include <gtest/gtest.h>

#include <Foundation/QSDClass.h>
#include <dlfcn.h>

#include <string>

namespace {

// The file of the library that holds `cls`'s code.
std::string libraryOf(const QSDClass* cls) {
    Dl_info info{};
    return dladdr(cls->codeAddress(), &info) && info.dli_fname ? info.dli_fname : "";
}

TEST(QSDVersionedClasses, TwoVersionsOfOneEditorLoadSideBySideAndEachFindsItsOwnClasses) {
    const std::pair<std::string, std::string> versions[] = {{"65794", QSD_PROBE_65794}, {"65795", QSD_PROBE_65795}};
    for (const auto& [version, library] : versions)
        ASSERT_NE(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();

    for (const auto& [version, library] : versions)
        for (const char* name : {"QSDParameterSketch", "QSDMeterSketch", "QSDFloatControl", "QSDGenericUI"}) {
            const std::string versioned = "QSDProbe_" + std::string(name) + "_" + version;
            SCOPED_TRACE(versioned);
            ASSERT_EQ(QSDClassRegistry::classesNamed(versioned).size(), 1u);
            EXPECT_EQ(libraryOf(NSClassFromString(versioned)), library);
        }
    EXPECT_TRUE(QSDClassRegistry::classesNamed("QSDParameterSketch").empty()) << "no editor class goes unversioned";

    const auto factories = QSDClassRegistry::classesNamed("QSDProbe_CocoaViewFactory");
    ASSERT_EQ(factories.size(), 2u);
    ASSERT_EQ(QSDClassRegistry::classesNamed("QSDProbeParameterSketch").size(), 2u);
    for (const QSDClass* factory : factories) {
        const std::string library = libraryOf(factory);
        const std::string version = library == QSD_PROBE_65794 ? "65794" : "65795";
        SCOPED_TRACE(library);
        Ref<NSObject> made = factory->make();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->description(), "QSDProbeParameterSketch < QSDProbe_QSDMeterSketch_" + version +
                                           " < QSDProbe_QSDParameterSketch_" + version);
    }
}

}  // namespace
