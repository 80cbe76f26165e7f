/*
 * Builds a clump by reading each of its settings from its metadata dictionary through the shared
 * config readers, and keeps that dictionary. Parameters start empty, and the loader sets them
 * afterwards.
 */
#include "model/QSDClump.h"

#include "model/QSDParameter.h"

// The "cid" read here is replaced by setCid when QSDConfig assembles the clumps.
QSDClump::QSDClump(const NSDictionary* dictionary)
    : _dictionary(const_cast<NSDictionary*>(dictionary)),
      _label(QSDFetchString(dictionary, "label")),
      _name(QSDFetchString(dictionary, "name")),
      _labelBorder(QSDFetchNumbers(dictionary, "labelBorder")),
      _taggedLabels(QSDFetchDictionary(dictionary, "taggedLabels")),
      _inset(QSDFetchDictionary(dictionary, "inset")),
      _computedLayout(QSDFetchDictionary(dictionary, "computedLayout")),
      _layoutConstraints(QSDFetchDictionary(dictionary, "layoutConstraints")),
      _clumpType((QSDClumpType)QSDReadEnumerated(dictionary, "clumpType", {"Normal", "Advanced", "PowerBox"})),
      _showInteriorBorders(QSDReadFlag(dictionary, "showInteriorBorders")),
      _cid(QSDReadInteger(dictionary, "cid")) {}
QSDClump::~QSDClump() = default;
