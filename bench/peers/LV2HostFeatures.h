#pragma once
// The host features a peer plug-in may ask for: URID mapping (most plug-ins require it), the
// block sizes and the rate through the options feature, and the promise that no block is longer
// than the maximum.
// Threads: one thread builds it; map and unmap may be called by plug-ins while they are
// instantiated (never on our render loop), from that same thread.

#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace qsd::peers {

class LV2HostFeatures {
public:
    LV2HostFeatures(double sampleRate, uint32_t maxFrames);
    LV2HostFeatures(const LV2HostFeatures&) = delete;
    LV2HostFeatures& operator=(const LV2HostFeatures&) = delete;

    // The null-terminated list given to every instance.
    const LV2_Feature* const* list() const { return mList.data(); }
    LV2_URID map(const char* uri);

private:
    static LV2_URID mapURI(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapURI(LV2_URID_Unmap_Handle handle, LV2_URID urid);

    std::unordered_map<std::string, LV2_URID> mIDs;
    std::deque<std::string> mURIs;  // URID n is mURIs[n - 1]; a deque keeps the texts where they are
    LV2_URID_Map mMap{this, mapURI};
    LV2_URID_Unmap mUnmap{this, unmapURI};

    int32_t mMinFrames = 1;
    int32_t mMaxFrames;
    float mSampleRate;
    std::array<LV2_Options_Option, 5> mOptions{};
    std::array<LV2_Feature, 4> mFeatures{};
    std::array<const LV2_Feature*, 5> mList{};
};

}  // namespace qsd::peers
