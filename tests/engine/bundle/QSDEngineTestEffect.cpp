// Test-only effects on the shared effect class: the test processor in the HQ build (QSDEngineTestHQ)
// and in the plain build (QSDEngineTestPlain).
#include <QSDEffect.h>

#include "../../common/QSDTestDescription.h"

#ifdef QSD_TEST_PLAIN
#define QSD_TEST_CLASS QSDEngineTestPlain
constexpr bool kHQBuild = false;
#else
#define QSD_TEST_CLASS QSDEngineTestHQ
constexpr bool kHQBuild = true;
#endif

class QSD_TEST_CLASS : public QSDEffect {
public:
    explicit QSD_TEST_CLASS(AudioComponentInstance instance)
        : QSDEffect(instance, qsd::test::testDescription(kHQBuild)) {}
};

AUDIOCOMPONENT_ENTRY(AUBaseFactory, QSD_TEST_CLASS)
