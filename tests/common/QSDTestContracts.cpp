// Linked into every test program: a failed contract stops the test at once, on a render path too,
// whatever the build type (tests that prove the silencing mode switch to it themselves).
#include <QSDCheck.h>

namespace {
const bool kStopOnEveryFailedContract = [] {
    qsd::setContractFailureMode(qsd::ContractFailureMode::stop);
    return true;
}();
}  // namespace
