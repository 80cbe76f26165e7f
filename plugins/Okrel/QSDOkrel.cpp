// The Okrel effect (bundle Orvathel): the shared effect class with Okrel's description.
#include <QSDEffect.h>

#include "QSDOkrelParameters.h"

class QSDOkrel : public QSDEffect {
public:
    explicit QSDOkrel(AudioComponentInstance instance) : QSDEffect(instance, QSDOkrelParameters::kDescription) {}
};

AUDIOCOMPONENT_ENTRY(AUBaseFactory, QSDOkrel)
