/*
 * Provides the product site and maker home addresses, both fixed by the build and held in
 * function-local statics made on first use, and joins the site address with a metadata's slug and
 * version into a plug-in page address.
 */
#include "model/QSDProductAddress.h"

#include "model/QSDMetadata.h"

#ifndef QSD_PRODUCT_SITE_URL
#error "QSD_PRODUCT_SITE_URL comes from the build (editor/CMakeLists.txt)"
#endif
#ifndef QSD_MAKER_HOME_URL
#error "QSD_MAKER_HOME_URL comes from the build (editor/CMakeLists.txt)"
#endif

const std::string& QSDProductSiteAddress() {
    static const std::string address = QSD_PRODUCT_SITE_URL;
    return address;
}

const std::string& QSDMakerHomeAddress() {
    static const std::string address = QSD_MAKER_HOME_URL;
    return address;
}

std::string QSDProductAddressForMetadata(const QSDMetadata* metadata) {
    const auto field = [](const std::optional<std::string>& value) { return value.value_or(""); };
    // A null metadata or absent fields leave empty segments: a site address S with no metadata
    // gives "S//".
    return QSDProductSiteAddress() + "/" + (metadata ? field(metadata->pluginURLSlug()) : "") + "/" +
           (metadata ? field(metadata->version()) : "");
}
