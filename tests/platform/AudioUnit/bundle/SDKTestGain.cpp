// A one-parameter gain effect built as a real bundle with qsd_add_component, so the tests can load
// it as a host would: its own copy of the SDK, only the factory and the entry exported.
#include <AUEffectBase.h>
#include <AUPlugInDispatch.h>

class QSDSDKTestGain : public AUEffectBase {
public:
    explicit QSDSDKTestGain(AudioComponentInstance instance) : AUEffectBase(instance) {
        CreateElements();
        Globals()->UseIndexedParameters(1);
        SetParameter(0, 1.0f);
    }
    OSStatus Version() override { return 65794; }
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override {
        static const AUChannelInfo kChannels[] = {{2, 2}};
        if (outInfo) *outInfo = kChannels;
        return 1;
    }
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& in, AudioBufferList& out,
                                UInt32 frames) override {
        const Float32 gain = GetParameter(0);
        for (UInt32 ch = 0; ch < out.mNumberBuffers; ++ch) {
            const auto* src = static_cast<const Float32*>(in.mBuffers[ch].mData);
            auto* dst = static_cast<Float32*>(out.mBuffers[ch].mData);
            for (UInt32 i = 0; i < frames; ++i) dst[i] = src[i] * gain;
        }
        return noErr;
    }
};

AUDIOCOMPONENT_ENTRY(AUBaseFactory, QSDSDKTestGain)
