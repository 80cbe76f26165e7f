#pragma once
// One LV2 plug-in of the chain: instantiated at the file's rate, its control inputs at their
// defaults unless set by symbol, stereo audio in and out, and every other port (control outputs,
// event sequences) given a buffer of its own, so no plug-in meets a port left unconnected.
// Threads: built, set and activated on the host's one thread, which then runs it block by block;
// run() allocates nothing.

#include "LV2HostFeatures.h"

#include <lilv/lilv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qsd::peers {

class LV2Stage {
public:
    // Throws std::runtime_error (naming the plug-in and what is wrong) when the URI names no
    // installed plug-in, the plug-in is not stereo in and out, has a port kind this host does not
    // feed, or fails to instantiate.
    LV2Stage(LilvWorld* world, const std::string& uri, LV2HostFeatures& features, double sampleRate);
    ~LV2Stage();
    LV2Stage(const LV2Stage&) = delete;
    LV2Stage& operator=(const LV2Stage&) = delete;

    // Sets a control input by its symbol; throws for an unknown symbol or a value out of its range.
    void setControl(const std::string& symbol, float value);
    // The two input and two output channels, each as long as the longest block; call before activate().
    void connectAudio(const float* inLeft, const float* inRight, float* outLeft, float* outRight);
    void activate();
    void run(uint32_t frames);

private:
    struct Sequence {  // an event port's buffer, 8-byte aligned as atoms must be
        uint32_t port;
        bool output;
        std::vector<uint64_t> words;
    };

    LilvWorld* mWorld;
    std::string mURI;
    const LilvPlugin* mPlugin = nullptr;
    LilvInstance* mInstance = nullptr;
    bool mActive = false;
    LV2_URID mSequenceType = 0;
    LV2_URID mChunkType = 0;
    std::vector<float> mControls;  // one value per port; only the control ports' are used
    std::vector<bool> mControlInput;
    std::vector<float> mMinimum, mMaximum;
    std::vector<uint32_t> mAudioIn, mAudioOut;
    std::vector<Sequence> mSequences;
};

}  // namespace qsd::peers
