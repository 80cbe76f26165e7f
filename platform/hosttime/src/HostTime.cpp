#include <mach/mach_time.h>

uint64_t QSDHostTimeManualTicks = 0;

void QSDHostTimeSetManual(uint64_t ticks) { __atomic_store_n(&QSDHostTimeManualTicks, ticks, __ATOMIC_RELEASE); }
