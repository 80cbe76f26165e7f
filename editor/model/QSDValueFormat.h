// The one rule for a parameter's value format ("formatString"), shared by the editor, the manual
// builder and the effect-configuration reader (and followed by the configuration builder,
// tools/qsd-config): literal text, any number of "%%", and exactly one floating-point conversion
// (f F e E g G) with flags "-+ #0", an optional "l", and a width and precision of at most
// kQSDValueFormatMaxField. Anything else would read arguments that are not there (%s, %n, two
// conversions, a "*" width) or make a text of any length (%.2147483647f), so it is refused.
#pragma once
#include <string>

constexpr int kQSDValueFormatMaxField = 20;

bool QSDIsSafeValueFormat(const std::string& format);
