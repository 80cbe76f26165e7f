/*
 * Builds what an LV2 host hands a plugin: URID map and unmap callbacks backed by this object,
 * buffer-size and sample-rate options, and a null-terminated list of feature pointers. The options
 * and features hold addresses of this object's own members, so they are valid only while it lives
 * at the same address. IDs come from map() in the order URIs are first seen, and unmapURI reads
 * them back from the same store.
 */
#include "LV2HostFeatures.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>

namespace qsd::peers {

LV2HostFeatures::LV2HostFeatures(double sampleRate, uint32_t maxFrames)
    : mMaxFrames(int32_t(maxFrames)), mSampleRate(float(sampleRate)) {
    const LV2_URID intType = map(LV2_ATOM__Int);
    const auto option = [&](const char* key, LV2_URID type, const void* value) {
        return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, map(key), sizeof(int32_t), type, value};
    };
    // Every block is the maximum but the file's last one, which may be as short as one frame.
    mOptions = {option(LV2_BUF_SIZE__minBlockLength, intType, &mMinFrames),
                option(LV2_BUF_SIZE__maxBlockLength, intType, &mMaxFrames),
                option(LV2_BUF_SIZE__nominalBlockLength, intType, &mMaxFrames),
                option(LV2_PARAMETERS__sampleRate, map(LV2_ATOM__Float), &mSampleRate),
                LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    mFeatures = {LV2_Feature{LV2_URID__map, &mMap}, LV2_Feature{LV2_URID__unmap, &mUnmap},
                 LV2_Feature{LV2_OPTIONS__options, mOptions.data()},
                 LV2_Feature{LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    mList = {&mFeatures[0], &mFeatures[1], &mFeatures[2], &mFeatures[3], nullptr};
}

// IDs start at 1 and follow first-seen order. A repeated URI keeps its first ID, because
// try_emplace leaves an existing entry alone. For example, the first URI gets 1 and is stored at
// mURIs[0].
LV2_URID LV2HostFeatures::map(const char* uri) {
    const auto [it, added] = mIDs.try_emplace(uri, LV2_URID(mURIs.size() + 1));
    if (added) mURIs.emplace_back(uri);
    return it->second;
}

LV2_URID LV2HostFeatures::mapURI(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<LV2HostFeatures*>(handle)->map(uri);
}

// Returns null for 0 or any ID that map() never handed out.
const char* LV2HostFeatures::unmapURI(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    const auto& uris = static_cast<LV2HostFeatures*>(handle)->mURIs;
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

}  // namespace qsd::peers
