// The product's addresses on the web: the site's base address and the maker's home page are build
// settings of the view bundles (CMake cache variables QSD_PRODUCT_SITE_URL and QSD_MAKER_HOME_URL,
// checked at configure time to be https addresses of a host without a trailing slash). The settings
// text that the editor copies and the online manual build on the product address.
//
// Threads: any; the values are constant.
#pragma once
#include <string>

class QSDMetadata;

const std::string& QSDProductSiteAddress();
const std::string& QSDMakerHomeAddress();

// The plug-in's page: the site, "/", the metadata's pluginURLSlug, "/" and its version (an absent
// field is empty).
std::string QSDProductAddressForMetadata(const QSDMetadata* metadata);
