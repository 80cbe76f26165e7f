// The system log of this platform: one line per call on stderr,
//   "2026-01-31 12:34:56.789 <process>[<pid>:<thread>] <message>"
// A sink set with QSDSetLogSink receives each line (without the newline) instead; tests use it to
// capture messages. Lines are written whole even when threads log at the same time.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <stdarg.h>

CF_EXTERN_C_BEGIN

// format takes the conversions of CFStringCreateWithFormat, %@ included.
CF_EXPORT void NSLog(CFStringRef format, ...);
CF_EXPORT void NSLogv(CFStringRef format, va_list args);

typedef void (*QSDLogSink)(const char* line, void* context);
// A NULL sink restores stderr. The sink is called under the log's lock: it must not log.
CF_EXPORT void QSDSetLogSink(QSDLogSink sink, void* context);

CF_EXTERN_C_END
