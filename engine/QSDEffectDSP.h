// What every effect's processor has in common, all from its parameters struct (QSD<code>Parameters):
// the engine makes it through `make`, it knows its parameter count, coerces host values by the
// table and is metered when the description says so. A processor derives from it with its own class
// and that struct:
//
//   class QSDNW4DSP : public QSDEffectDSP<QSDNW4DSP, QSDNW4Parameters> { ... };  // ids as QSDNW4DSP::kBassGain
//
// Threads: as QSDAbstractDSP.
#pragma once
#include "QSDAbstractDSP.h"
#include "QSDPluginDescription.h"

template <class Processor, class Parameters>
class QSDEffectDSP : public QSDAbstractDSP, public Parameters {
public:
    QSDEffectDSP() : QSDAbstractDSP(Parameters::kDescription.metered) {}
    static QSDAbstractDSP* make() { return new Processor; }
    float coerceParameterValue(UInt32 id, float value) const final {
        return qsd::coerceParameter(Parameters::kRows, id, value);
    }
    UInt32 parameterCount() const final { return Parameters::kParameterCount; }
};
