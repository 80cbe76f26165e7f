// Writes the C++ source of the tilt taps built into the Okrel library (QSDOkrelTiltTaps.h).
// Usage: QSDOkrelTiltTapsSource <output.cpp>
#include <QSDBuiltTablesSource.h>

#include "QSDOkrelTiltTaps.h"

int main(int argc, char** argv) {
    return qsd::writeBuiltTablesSource<float>(argc, argv, "QSDOkrelTiltTaps.h", "QSDOkrelTiltTaps::built", "kTilt",
                                              [](double fs) {
                                                  std::vector<float> taps(QSDOkrelTiltTaps::length(fs));
                                                  QSDOkrelTiltTaps::compute(fs, taps.data());
                                                  return taps;
                                              });
}
