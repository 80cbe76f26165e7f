#include "QSDPluginDescription.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace qsd {

float displayForm(const QSDParameterTableRow& row, float value) {
    if (row.unit == kAudioUnitParameterUnit_Boolean) return value != 0 ? 1.0f : 0.0f;
    if (row.unit == kAudioUnitParameterUnit_Indexed || row.truncated) return std::trunc(value);
    if (isMappedRow(row)) return row.toPhysical(value);
    return value;
}

float storedForm(const QSDParameterTableRow& row, float value) {
    return isMappedRow(row) ? row.fromPhysical(value) : value;
}

void formatParameterValue(float value, char* buffer, size_t size) {
    const double magnitude = std::fabs(double(value));
    int decimals = 0;
    // From the magnitude, so that negative values keep their decimals (-0.4 shows -0.40000).
    if (magnitude > 0 && std::isfinite(magnitude)) decimals = std::max(4 - int(std::floor(std::log10(magnitude))), 0);
    if (value == 0) value = 0;  // no "-0"
    std::snprintf(buffer, size, "%.*f", decimals, double(value));
}

CFStringRef copyCodename(CFStringRef displayName) {
    char name[256] = {0};
    if (!displayName || !CFStringGetCString(displayName, name, sizeof name, kCFStringEncodingUTF8)) return nullptr;
    std::string codename;
    for (const char* p = name; *p; ++p)
        if (*p != ' ' && *p != '/' && *p != '-') codename += *p;
    return CFStringCreateWithCString(kCFAllocatorDefault, codename.c_str(), kCFStringEncodingUTF8);
}

}  // namespace qsd
