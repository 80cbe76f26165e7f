// The Fennic effect (bundle Fennic): the shared effect class with Fennic's description.
#include <QSDEffect.h>

#include "QSDFennicParameters.h"

class QSDFennic : public QSDEffect {
public:
    explicit QSDFennic(AudioComponentInstance instance) : QSDEffect(instance, QSDFennicParameters::kDescription) {}
};

AUDIOCOMPONENT_ENTRY(AUBaseFactory, QSDFennic)
