// PX9's configuration as its view bundle of the build ships it: real labels, logo and parameters.
#pragma once
#include "QSDControlSnapshot.h"
#include "drawing/QSDBase64Decoder.h"
#include "model/QSDConfig.h"

namespace qsd::test {

inline Ref<QSDConfig> shippedConfig() {
    useViewBundleResources();
    static Ref<QSDConfig> config = QSDConfig::configNamedFromBundle("config", QSDUITheme::resourceBundle());
    return config;
}

inline Ref<NSImage> shippedLogo() {
    Ref<QSDConfig> config = shippedConfig();
    return config ? make<QSDBase64Decoder>(config->metadata()->logo().value_or(""))->image() : nullptr;
}

}  // namespace qsd::test
