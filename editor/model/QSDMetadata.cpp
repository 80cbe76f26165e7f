/*
 * Reads the plug-in's metadata record once, at construction, through the shared configuration
 * readers. For object keys, an empty string or an empty array counts as absent. The source
 * dictionary is retained so that keys without a field of their own stay reachable.
 */
#include "model/QSDMetadata.h"

QSDMetadata::QSDMetadata(const NSDictionary* dictionary)
    : _dictionary(const_cast<NSDictionary*>(dictionary)),
      _classPrefix(QSDFetchString(dictionary, "classPrefix")),
      _version(QSDFetchString(dictionary, "version")),
      _pluginLongName(QSDFetchString(dictionary, "pluginLongName")),
      _pluginURLSlug(QSDFetchString(dictionary, "pluginURLSlug")),
      _logo(QSDFetchString(dictionary, "logo")),
      _genericHQParameter(QSDFetchString(dictionary, "genericHQParameter")),
      _clumpsLayout(QSDFetchDictionary(dictionary, "clumpsLayout")),
      _advancedClumpsLayout(QSDFetchDictionary(dictionary, "advancedClumpsLayout")),
      _inset(QSDReadReal(dictionary, "inset")),
      _color(QSDFetchColour(dictionary, "color")),
      _hasGenericHQMode(QSDReadFlag(dictionary, "hasGenericHQMode")),
      _tabOrder(QSDFetchStrings(dictionary, "tabOrder")) {}
