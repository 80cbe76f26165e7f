// Contract checks of the library classes. They guard programming errors (mismatched channel
// counts, lengths not set), never user input. A failed check stops the process with a message
// naming the operation, the source file, the line and the failed expression, with one exception:
// inside a render scope (`qsd::RenderContractScope`, opened by the engine around a host's render
// call) in the silencing mode, a failed check must not take the host down. It is then recorded
// without allocating, locking or calling the system, the check answers false so that its caller
// skips the work, and the engine outputs silence for that block; the first such failure is logged
// once, later, from a host thread (`qsd::reportContractFailures`).
//
// The silencing mode is the default of optimised builds; debug builds, and the test programs
// (which set the mode at start), stop at every failed check.
//
// Threads: any. The render-scope depth is per thread; the record of the first failure is
// process-wide (one copy per loaded bundle).
#pragma once
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace qsd {

enum class ContractFailureMode : int {
    stop,             // every failed check stops the process
    silenceOnRender,  // inside a render scope a failed check is recorded and the block silenced
};

struct ContractFailure {
    const char* operation = nullptr;
    const char* file = nullptr;
    int line = 0;
    const char* expression = nullptr;
};

namespace contract_detail {
#ifdef NDEBUG
inline std::atomic<int> gMode{int(ContractFailureMode::silenceOnRender)};
#else
inline std::atomic<int> gMode{int(ContractFailureMode::stop)};
#endif
inline std::atomic<unsigned> gRenderFailures{0};  // failed checks inside render scopes
inline std::atomic<bool> gFirstReady{false};      // gFirst is complete
inline std::atomic<bool> gLogged{false};
inline ContractFailure gFirst;  // written once, by the thread that counted the first failure
// Initial-exec TLS: no allocation and no call on first use, also inside a bundle loaded at run time.
inline thread_local int tRenderDepth __attribute__((tls_model("initial-exec"))) = 0;
inline thread_local unsigned tRenderFailures __attribute__((tls_model("initial-exec"))) = 0;
}  // namespace contract_detail

inline void setContractFailureMode(ContractFailureMode mode) {
    contract_detail::gMode.store(int(mode), std::memory_order_relaxed);
}
inline ContractFailureMode contractFailureMode() {
    return ContractFailureMode(contract_detail::gMode.load(std::memory_order_relaxed));
}

// Failed checks recorded inside render scopes since the process started.
inline unsigned renderContractFailures() { return contract_detail::gRenderFailures.load(std::memory_order_relaxed); }

// The first failure recorded inside a render scope; empty (operation null) before any.
inline ContractFailure firstRenderContractFailure() {
    return contract_detail::gFirstReady.load(std::memory_order_acquire) ? contract_detail::gFirst : ContractFailure{};
}

// Host threads only (it writes to stderr): logs the first failure recorded inside a render scope,
// once for the life of the process. Cheap when there is nothing to log.
inline void reportContractFailures() {
    using namespace contract_detail;
    if (!gFirstReady.load(std::memory_order_acquire) || gLogged.exchange(true, std::memory_order_relaxed)) return;
    std::fprintf(stderr, "QSD contract failed on the render thread in %s (%s:%d): %s; the block was silenced\n",
                 gFirst.operation, gFirst.file, gFirst.line, gFirst.expression);
    std::fflush(stderr);
}

// Opened by the engine around one render call on the render thread.
class RenderContractScope {
public:
    RenderContractScope() : mFailuresBefore(contract_detail::tRenderFailures) { ++contract_detail::tRenderDepth; }
    ~RenderContractScope() { --contract_detail::tRenderDepth; }
    RenderContractScope(const RenderContractScope&) = delete;
    RenderContractScope& operator=(const RenderContractScope&) = delete;
    // A check failed on this thread since the scope opened: the block must be silenced.
    bool failed() const { return contract_detail::tRenderFailures != mFailuresBefore; }

private:
    unsigned mFailuresBefore;
};

// Answers false (the caller then skips its work) only for a failure recorded inside a render scope
// in the silencing mode; otherwise it does not return.
[[gnu::cold, gnu::noinline]] inline bool contractFailed(const char* operation, const char* file, int line,
                                                        const char* expression) {
    using namespace contract_detail;
    if (tRenderDepth > 0 && contractFailureMode() == ContractFailureMode::silenceOnRender) {
        ++tRenderFailures;
        if (gRenderFailures.fetch_add(1, std::memory_order_relaxed) == 0) {
            gFirst = ContractFailure{operation, file, line, expression};
            gFirstReady.store(true, std::memory_order_release);
        }
        return false;
    }
    std::fprintf(stderr, "QSD contract failed in %s (%s:%d): %s\n", operation, file, line, expression);
    std::fflush(stderr);
    std::abort();
}
}  // namespace qsd

// True when the expression holds. A failure stops the process, except inside a render scope in the
// silencing mode, where it answers false: render-path callers write `if (!QSDCheck(...)) return;`.
#define QSDCheck(operation, expression) \
    (__builtin_expect(!!(expression), 1) || ::qsd::contractFailed((operation), __FILE__, __LINE__, #expression))

// The same check with the expression's text given separately, for checks whose readable form does
// not compile cleanly as written (atomics, mixed signedness) but whose message must read that way.
#define QSDCheckText(operation, condition, expressionText) \
    (__builtin_expect(!!(condition), 1) || ::qsd::contractFailed((operation), __FILE__, __LINE__, (expressionText)))
