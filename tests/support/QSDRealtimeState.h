/* Per-thread state of the render-thread checker, shared by its C interposers and its C++ scopes. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kQSDRtAllocation = 0, kQSDRtLock = 1, kQSDRtSystemCall = 2, kQSDRtKinds = 3 };

struct QSDRtThreadState {
    int scopeDepth;     /* open RealtimeScopes on this thread */
    int allowanceDepth; /* open allowances on this thread */
    uint64_t counts[kQSDRtKinds];
    const char* firstName; /* first violation since the innermost scope opened, or NULL */
    int firstKind;
};

struct QSDRtThreadState* qsd_rt_thread_state(void);
/* Counts one call of `name` of the given kind when this thread is inside a scope and no allowance. */
void qsd_rt_note(int kind, const char* name);
int qsd_rt_available(void);

#ifdef __cplusplus
}
#endif
