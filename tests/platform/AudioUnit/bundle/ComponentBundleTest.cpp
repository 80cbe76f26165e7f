// The bundle qsd_add_component assembles: its Info.plist, its layout, its exports, and a unit made
// by its factory working through the plug-in interface.
#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kBundle = QSD_TEST_BUNDLE_DIR;

std::string ToString(CFTypeRef string) {
    char buffer[256] = {};
    if (!string || CFGetTypeID(string) != CFStringGetTypeID() ||
        !CFStringGetCString(static_cast<CFStringRef>(string), buffer, sizeof buffer, kCFStringEncodingUTF8))
        return "<not a string>";
    return buffer;
}

CFTypeRef Lookup(CFDictionaryRef dict, const char* key) {
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    CFTypeRef value = CFDictionaryGetValue(dict, k);
    CFRelease(k);
    return value;
}

TEST(ComponentBundle, InfoPlistDescribesTheComponent) {
    std::ifstream file(kBundle + "/Contents/Info.plist", std::ios::binary);
    ASSERT_TRUE(file) << kBundle;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CFDataRef data =
        CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFPropertyListRef plist = CFPropertyListCreateWithData(kCFAllocatorDefault, data, 0, nullptr, nullptr);
    CFRelease(data);
    ASSERT_NE(plist, nullptr);
    ASSERT_EQ(CFGetTypeID(plist), CFDictionaryGetTypeID());
    auto info = static_cast<CFDictionaryRef>(plist);
    EXPECT_EQ(ToString(Lookup(info, "CFBundleExecutable")), "QSDSDKTestGain");
    EXPECT_EQ(ToString(Lookup(info, "CFBundleIdentifier")), "org.qsd.test.qsd-SDKTestGain");
    EXPECT_EQ(ToString(Lookup(info, "CFBundleName")), "QSDSDKTestGain");
    EXPECT_NE(ToString(Lookup(info, "CFBundleVersion")), "<not a string>");

    auto components = static_cast<CFArrayRef>(Lookup(info, "AudioComponents"));
    ASSERT_NE(components, nullptr);
    ASSERT_EQ(CFGetTypeID(components), CFArrayGetTypeID());
    ASSERT_EQ(CFArrayGetCount(components), 1);
    auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(components, 0));
    EXPECT_EQ(ToString(Lookup(entry, "type")), "aufx");
    EXPECT_EQ(ToString(Lookup(entry, "subtype")), "sdkt");
    EXPECT_EQ(ToString(Lookup(entry, "manufacturer")), "QSDT");
    EXPECT_EQ(ToString(Lookup(entry, "name")), "QSD Test: SDK <Gain> & more");  // escaped in the XML
    EXPECT_EQ(ToString(Lookup(entry, "description")), "QSD Test: SDK <Gain> & more");
    EXPECT_EQ(ToString(Lookup(entry, "factoryFunction")), "QSDSDKTestGainFactory");
    auto version = static_cast<CFNumberRef>(Lookup(entry, "version"));
    ASSERT_NE(version, nullptr);
    SInt64 value = 0;
    CFNumberGetValue(version, kCFNumberSInt64Type, &value);
    EXPECT_EQ(value, 65794);
    CFRelease(plist);

    EXPECT_TRUE(std::ifstream(kBundle + "/Contents/Resources/readme.txt").good());
}

class LoadedBundle : public ::testing::Test {
protected:
    void SetUp() override {
        handle = dlopen((kBundle + "/Contents/x86_64-linux/QSDSDKTestGain.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle) dlclose(handle);
    }
    void* handle = nullptr;
};

TEST_F(LoadedBundle, ExportsOnlyTheFactoryAndTheEntry) {
    EXPECT_NE(dlsym(handle, "QSDSDKTestGainFactory"), nullptr);
    EXPECT_NE(dlsym(handle, "QSDSDKTestGainEntry"), nullptr);
    // SDK internals stay inside: each bundle keeps its own copy.
    EXPECT_EQ(dlsym(handle, "_ZN6AUBase12DoInitializeEv"), nullptr);
    EXPECT_EQ(dlsym(handle, "_ZN11AUBaseLookup6LookupEs"), nullptr);
    EXPECT_EQ(dlsym(handle, "_ZN13ComponentBase7AP_OpenEPvP23ComponentInstanceRecord"), nullptr);
}

struct Source {
    static OSStatus Render(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                           AudioBufferList* io) {
        for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch)
            for (UInt32 i = 0; i < frames; ++i) static_cast<Float32*>(io->mBuffers[ch].mData)[i] = Float32(ch + 1);
        return noErr;
    }
};

TEST_F(LoadedBundle, TheFactoryMakesAWorkingUnit) {
    auto factory = reinterpret_cast<AudioComponentFactoryFunction>(dlsym(handle, "QSDSDKTestGainFactory"));
    ASSERT_NE(factory, nullptr);
    const AudioComponentDescription desc = {kAudioUnitType_Effect, 0x73646B74, 0x51534454, 0, 0};
    AudioComponentPlugInInterface* plugin = factory(&desc);
    ASSERT_NE(plugin, nullptr);
    int token = 0;
    ASSERT_EQ(plugin->Open(plugin, reinterpret_cast<AudioComponentInstance>(&token)), noErr);

    auto setProperty = reinterpret_cast<AudioUnitSetPropertyProc>(plugin->Lookup(kAudioUnitSetPropertySelect));
    auto setParameter = reinterpret_cast<AudioUnitSetParameterProc>(plugin->Lookup(kAudioUnitSetParameterSelect));
    auto initialize = reinterpret_cast<AudioUnitInitializeProc>(plugin->Lookup(kAudioUnitInitializeSelect));
    auto render = reinterpret_cast<AudioUnitRenderProc>(plugin->Lookup(kAudioUnitRenderSelect));
    ASSERT_TRUE(setProperty && setParameter && initialize && render);

    const AURenderCallbackStruct callback = {&Source::Render, nullptr};
    ASSERT_EQ(
        setProperty(plugin, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof callback),
        noErr);
    ASSERT_EQ(initialize(plugin), noErr);
    ASSERT_EQ(setParameter(plugin, 0, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);

    std::vector<AudioBuffer> storage(3, AudioBuffer{0, 0, nullptr});  // mData NULL: the unit hands out its buffers
    auto* io = reinterpret_cast<AudioBufferList*>(storage.data());
    io->mNumberBuffers = 2;
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp time = {};
    ASSERT_EQ(render(plugin, &flags, &time, 0, 128, io), noErr);
    const auto* left = static_cast<const Float32*>(io->mBuffers[0].mData);
    const auto* right = static_cast<const Float32*>(io->mBuffers[1].mData);
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left[127], 0.5f);
    EXPECT_EQ(right[0], 1.0f);
    EXPECT_EQ(plugin->Close(plugin), noErr);
}

}  // namespace
