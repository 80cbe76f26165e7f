// The NW4 effect (bundle Nuwelby): the shared effect class with NW4's description.
#include <QSDEffect.h>

#include "QSDNW4Parameters.h"

class QSDNW4 : public QSDEffect {
public:
    explicit QSDNW4(AudioComponentInstance instance) : QSDEffect(instance, QSDNW4Parameters::kDescription) {}
};

AUDIOCOMPONENT_ENTRY(AUBaseFactory, QSDNW4)
