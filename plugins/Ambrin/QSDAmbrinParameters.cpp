#include "QSDAmbrinParameters.h"

#include <algorithm>
#include <cmath>

const float QSDAmbrinParameters::kMin[kParameterCount] = {0, 0, 0, -9, -9, 0, 0, 0, 0, -100, -24, 0, 20, 1000, 0};
const float QSDAmbrinParameters::kMax[kParameterCount] = {1, 150, 75, 9, 9, 1, 1, 1, 1, 100, 12, 2, 1000, 20000, 1000};

namespace {
// Functions rather than constants: usable during any other file's static initialisation.
inline float ln50() { return std::log(50.0f); }
inline float ln20() { return std::log(20.0f); }
}  // namespace

// The frequency defaults are 20 + 980 ln 12.5 / ln 50 and 1000 + 19000 ln 2 / ln 20 in single
// precision, written out so that other tables may copy them during static initialisation.
const float QSDAmbrinParameters::kDefault[kParameterCount] = {
    1, 100, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1.465c2p+9f /* 652.7197 */, 0x1.5142fap+12f /* 5396.186 */, 250,
};

float QSDAmbrinParameters::bassHz(float position) { return 20.0f * std::exp((position - 20.0f) / 980.0f * ln50()); }
float QSDAmbrinParameters::bassPosition(float hz) { return 20.0f + 980.0f * std::log(hz / 20.0f) / ln50(); }
float QSDAmbrinParameters::trebleHz(float position) {
    return 1000.0f * std::exp((position - 1000.0f) / 19000.0f * ln20());
}
float QSDAmbrinParameters::treblePosition(float hz) { return 1000.0f + 19000.0f * std::log(hz / 1000.0f) / ln20(); }

float QSDAmbrinParameters::coerce(UInt32 id, float value) {
    if (id >= kParameterCount) return 0;
    switch (id) {
        case kMasterOnOff:
        case kMono:
        case kFlipLR:
        case kPolarity:
        case kDim: value = value != 0 ? 1.0f : 0.0f; break;  // a NaN counts as on
        case kAmbrinRealism: value = std::trunc(value); break;
        case kBassFreq: value = bassHz(value); break;
        case kTrebleFreq: value = trebleHz(value); break;
        default: break;
    }
    if (std::isnan(value)) return kMin[id];
    return std::clamp(value, kMin[id], kMax[id]);
}
