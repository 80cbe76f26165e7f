// A stand-in for an effect bundle: loaded with dlopen(RTLD_LOCAL) by the checker's test, it makes
// the calls the checker must see from inside a bundle.
#include <QSDRealtimeAllowance.h>

#include <cstdlib>
#include <mutex>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) int qsdProbeRun(int what) {
    switch (what) {
        case 0: {
            void* volatile p = std::malloc(64);
            std::free(p);
            return 0;
        }
        case 1: {
            int* volatile p = new int(3);
            delete p;
            return 0;
        }
        case 2: {
            static std::mutex mutex;
            mutex.lock();
            mutex.unlock();
            return 0;
        }
        case 3: {
            const ssize_t written = write(-1, "x", 1);  // fails with EBADF; the call is what counts
            return written < 0 ? 0 : 1;
        }
        case 4: {  // the render path's one permitted allocation, marked as production code marks it
            qsd::ScopedRealtimeAllowance allowed;
            void* volatile p = std::malloc(64);
            std::free(p);
            return 0;
        }
        default:
            return -1;
    }
}
