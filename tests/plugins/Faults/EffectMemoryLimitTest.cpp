// Every effect under a real memory limit: a child process limits its address space to what it
// already holds plus 0 to 8 MB, then initialises the effect, renders, switches HQ on and off (the dispatch
// pool's threads may not start) and cleans up. Each run ends in a render or a clean failure of
// Initialize: never an abort, a crash or a hang. (Not under the sanitizers, whose runtimes need
// far more address space than any such limit.)
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "QSDEffectEngine.h"

namespace {

using qsd::test::EffectEngine;

// How a limited run ended. kRigOutOfMemory: this test's own buffers could not be made while
// rendering (the engine's render path allocates nothing), which says nothing about the effect.
enum Outcome {
    kRendered = 0,
    kInitializeFailed = 3,
    kWrongStatus = 4,
    kNotFinite = 5,
    kEscaped = 6,
    kRigOutOfMemory = 7
};

long addressSpaceBytes() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

[[noreturn]] void runLimited(const QSDPluginDescription& d, long extraBytes) {
    const rlim_t limit = rlim_t(addressSpaceBytes() + extraBytes);
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
    std::unique_ptr<EffectEngine> e;
    try {
        e = std::make_unique<EffectEngine>(d);
    } catch (const std::bad_alloc&) {
        std::_Exit(kRigOutOfMemory);
    }
    OSStatus status = noErr;
    try {
        status = e->init(44100);
    } catch (...) {
        std::_Exit(kEscaped);  // nothing may escape the engine
    }
    if (status != noErr) std::_Exit(status == kAudioUnitErr_FailedInitialization ? kInitializeFailed : kWrongStatus);
    int outcome = kRendered;
    try {
        bool finite = !std::isnan(e->renderLevel(0.25f, 4));
        if (e->hasHQ()) {
            for (bool hq : {true, false}) {
                e->setHQ(hq);
                finite = finite && !std::isnan(e->renderLevel(0.25f, 12));
            }
        }
        if (!finite) outcome = kNotFinite;
    } catch (const std::bad_alloc&) {
        outcome = kRigOutOfMemory;
    } catch (...) {
        outcome = kEscaped;
    }
    e->engine->cleanup();  // finishes even when the queue could not take the switch's work
    std::_Exit(outcome);
}

TEST(EffectMemoryLimit, EveryLimitGivesARenderOrACleanFailure) {
#if defined(QSD_SANITIZED)
    GTEST_SKIP() << "the sanitizers' runtimes do not run under an address-space limit";
#endif
    for (const QSDPluginDescription* d : qsd::test::kEffects) {
        int rendered = 0, failed = 0;
        for (long kb : {0, 128, 256, 512, 1024, 2048, 4096, 8192}) {
            SCOPED_TRACE(std::string(d->codeName) + " with " + std::to_string(kb) + " kB");
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) runLimited(*d, kb << 10);
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            pid_t done = 0;
            while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (done == 0) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "hung";
                continue;
            }
            ASSERT_TRUE(WIFEXITED(status)) << "stopped by signal " << WTERMSIG(status);
            const int outcome = WEXITSTATUS(status);
            EXPECT_TRUE(outcome == kRendered || outcome == kInitializeFailed || outcome == kRigOutOfMemory)
                << "outcome " << outcome;
            (outcome == kInitializeFailed ? failed : rendered)++;
        }
        std::printf("[ limits   ] %-6s 0-8 MB over its use: %d rendered, %d failed Initialize cleanly\n", d->codeName,
                    rendered, failed);
    }
}

}  // namespace
