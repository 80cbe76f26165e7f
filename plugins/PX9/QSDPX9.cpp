// The PX9 effect (bundle Pexmoor): the shared effect class with PX9's description.
#include <QSDEffect.h>

#include "QSDPX9Parameters.h"

class QSDPX9 : public QSDEffect {
public:
    explicit QSDPX9(AudioComponentInstance instance) : QSDEffect(instance, QSDPX9Parameters::kDescription) {}
};

AUDIOCOMPONENT_ENTRY(AUBaseFactory, QSDPX9)
