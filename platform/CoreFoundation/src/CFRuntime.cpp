// Reference counting and the generic object operations.
#include "CFRuntime.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <locale.h>

struct __CFAllocator {
    int unused;
};
static __CFAllocator nullAllocator{0};
extern "C" const CFAllocatorRef kCFAllocatorNull = &nullAllocator;

namespace qsdcf {

std::string describe(CFTypeRef cf) { return cf ? object(cf)->description() : std::string("(null)"); }

std::string indented(std::string text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 5))
        text.insert(at + 1, "    ");
    return text;
}

static locale_t cLocale() {
    // Never freed: formatting may run during static destruction.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

CLocaleScope::CLocaleScope() : previous(uselocale(cLocale())) {}
CLocaleScope::~CLocaleScope() { uselocale(static_cast<locale_t>(previous)); }

}  // namespace qsdcf

using namespace qsdcf;

extern "C" {

CFTypeRef CFRetain(CFTypeRef cf) {
    QSDCheck("CFRetain", cf != nullptr);
    const CFObject* o = object(cf);
    if (!o->immortal) o->refCount.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    QSDCheck("CFRelease", cf != nullptr);
    const CFObject* o = object(cf);
    if (o->immortal) return;
    const int64_t before = o->refCount.fetch_sub(1, std::memory_order_acq_rel);
    QSDCheck("CFRelease", before > 0);  // released more often than retained
    if (before == 1) delete o;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
    QSDCheck("CFGetRetainCount", cf != nullptr);
    const CFObject* o = object(cf);
    return o->immortal ? LONG_MAX : static_cast<CFIndex>(o->refCount.load(std::memory_order_relaxed));
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    QSDCheck("CFGetTypeID", cf != nullptr);
    return object(cf)->typeID();
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    QSDCheck("CFEqual", a != nullptr && b != nullptr);
    if (a == b) return true;
    if (object(a)->typeID() != object(b)->typeID()) return false;
    return object(a)->equals(*object(b));
}

CFHashCode CFHash(CFTypeRef cf) {
    QSDCheck("CFHash", cf != nullptr);
    return object(cf)->hash();
}

CFStringRef CFCopyDescription(CFTypeRef cf) {
    if (cf && object(cf)->typeID() == kTypeString) return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(cf));
    return makeString(describe(cf));
}

void CFShow(CFTypeRef cf) {
    const std::string text = describe(cf) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // extern "C"
