/* The public headers compile as C too (with CFSTR as a GNU statement expression). */
#include <CoreFoundation/CoreFoundation.h>

typedef CF_ENUM(CFIndex, QSDCheckMode) { kQSDCheckModeA = 1 };

CFStringRef QSDCFHeadersCheck(void);
CFStringRef QSDCFHeadersCheck(void) {
    QSDCheckMode mode = kQSDCheckModeA;
    (void)mode;
    return CFSTR("qsd.c.constant");
}
