// Absolute time and date objects.
#include "CFRuntime.h"

#include <cmath>
#include <ctime>

struct __CFDate final : qsdcf::CFObject {
    explicit __CFDate(CFAbsoluteTime at) : at(at) {}
    CFTypeID typeID() const override { return qsdcf::kTypeDate; }
    bool equals(const CFObject& other) const override { return at == static_cast<const __CFDate&>(other).at; }
    // The hash is the whole second, so two dates within the same second hash alike, while equals
    // still compares the exact value.
    CFHashCode hash() const override { return static_cast<CFHashCode>(static_cast<int64_t>(std::floor(at))); }
    std::string description() const override {
        // UTC, "2001-01-01 00:00:00 +0000".
        const double unixSeconds = std::floor(at + kCFAbsoluteTimeIntervalSince1970);
        char text[64] = "";
        // The bound keeps the conversion to time_t in range. Outside it, or when gmtime_r fails,
        // the description is the empty text.
        if (unixSeconds > -1e15 && unixSeconds < 1e15) {
            const auto t = static_cast<time_t>(unixSeconds);
            tm parts{};
            if (gmtime_r(&t, &parts)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
        }
        return text;
    }
    const CFAbsoluteTime at;
};

extern "C" {

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The realtime clock counts from the Unix epoch. Subtracting kCFAbsoluteTimeIntervalSince1970
    // moves the seconds onto the absolute-time scale, and the nanoseconds are then added as a
    // fraction.
    return (static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970) +
           static_cast<double>(now.tv_nsec) * 1e-9;
}

CFTypeID CFDateGetTypeID(void) { return qsdcf::kTypeDate; }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) { return new __CFDate(at); }

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate) {
    return qsdcf::as<const __CFDate>(theDate, qsdcf::kTypeDate, "CFDateGetAbsoluteTime")->at;
}

}  // extern "C"
