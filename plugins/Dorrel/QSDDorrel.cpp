// The Dorrel effect (bundle Darvo): the shared effect class with Dorrel's description.
#include <QSDEffect.h>

#include "QSDDorrelParameters.h"

class QSDDorrel : public QSDEffect {
public:
    explicit QSDDorrel(AudioComponentInstance instance) : QSDEffect(instance, QSDDorrelParameters::kDescription) {}
};

AUDIOCOMPONENT_ENTRY(AUBaseFactory, QSDDorrel)
