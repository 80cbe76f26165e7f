// The Ambrin effect (bundle Ambrinhall): the shared effect class with Ambrin's description.
#include <QSDEffect.h>

#include "QSDAmbrinParameters.h"

class QSDAmbrin : public QSDEffect {
public:
    explicit QSDAmbrin(AudioComponentInstance instance) : QSDEffect(instance, QSDAmbrinParameters::kDescription) {}
};

AUDIOCOMPONENT_ENTRY(AUBaseFactory, QSDAmbrin)
