// A whole editor on a real effect, opened as a host opens it (the effect's Cocoa-view property, the
// view bundle's library and factory) in a headless window, on the bundles of the build
// (ControllerBench measures the editor linked in: redraws and echoed changes):
//   Memory: resident memory the first open editor adds to a process that holds the effect (the
//     view bundle's library, fonts, artwork, layers and the window's backing store), and the CPU
//     time of that first open; NW4 at scale 2, the largest editor. Registered first, so nothing
//     earlier has loaded the editor's share. Its counters split the first open into phases, each
//     with its CPU time (_ms) and the pages it touched first (_faults, minor page faults; fresh
//     pages cost much of a first open): loading the view bundle, the factory making the view,
//     the window, and the first frame, which is the layers drawing their own content (layers_)
//     and the window compositing them (composite_). With QSD_BENCH_HOST_FONTS=1 in the environment
//     the system font configuration is loaded before the open, as in any host that shows windows,
//     so the view phase holds only the editor's own cost (host_fonts_ms gives what that took).
//     Fresh memory: anon_KB and huge_KB per phase and first_open_anon_KB / first_open_huge_KB in
//     all, the anonymous memory (and the part of it in 2 MB huge pages) the process holds more at
//     the end of each phase. Memory that has gone back to the kernel is fresh again when it is next
//     touched, and on a virtual machine that hands freed memory back to its host, after an idle
//     pause every fresh page is slow: what an open touches first counts more than its faults.
//   Open: from the factory to the first frame drawn, each editor at scale 2, its bundle loaded.
// Time runs on the manual clock, so no timer or animation waits.
#include <AppKit/AppKit.h>
#include <AudioToolbox/AUCocoaUIView.h>
#include <AudioToolbox/AudioToolbox.h>
#include <QuartzCore/QSDLayerRenderer.h>
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Effect {
    const char* code;
    OSType subtype;
};
constexpr OSType fourCC(const char* c) {
    return (OSType(UInt8(c[0])) << 24) | (OSType(UInt8(c[1])) << 16) | (OSType(UInt8(c[2])) << 8) | OSType(UInt8(c[3]));
}
const Effect kEffects[] = {{"Ambrin", fourCC("Ambr")}, {"NW4", fourCC("Nw4t")},   {"Dorrel", fourCC("Drrl")},
                           {"PX9", fourCC("Px9c")},    {"Okrel", fourCC("Okrl")}, {"Fennic", fourCC("Fnnc")}};
constexpr int kNW4 = 1;

// A private home folder for the interface flag's file, for the life of the process.
void useAPrivateHome() {
    static const bool done = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qsd-bench-home-XXXXXX").string();
        if (mkdtemp(pattern.data())) setenv("HOME", pattern.c_str(), 1);
        return true;
    }();
    (void)done;
}

// One effect, opened and initialised as a host does before it shows an editor (stereo, 48 kHz).
class OpenEffect {
public:
    explicit OpenEffect(const Effect& e) {
        useAPrivateHome();
        QSDAudioComponentSetSearchPath(QSD_COMPONENTS_DIR);
        AudioComponentDescription d{kAudioUnitType_Effect, e.subtype, fourCC("QSDe"), 0, 0};
        if (AudioComponent c = AudioComponentFindNext(nullptr, &d)) AudioComponentInstanceNew(c, &unit);
        if (!unit) return;
        AudioStreamBasicDescription f{};
        FillOutASBDForLPCM(f, 48000, 2, 32, 32, true, false, true);
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
        AudioUnitInitialize(unit);
    }
    ~OpenEffect() {
        if (unit) AudioComponentInstanceDispose(unit);
    }
    AudioUnit unit = nullptr;
};

// The editor of an effect in a headless window, first frame drawn.
struct OpenEditor {
    OpenEditor(AudioUnit unit, CGFloat scale) {
        view = QSDAudioUnitCopyCocoaView(unit, NSZeroSize);
        if (!view) return;
        window = make<NSWindow>(view->frame(), scale);
        window->setContentView(view);
        window->makeKeyWindow();
        window->displayIfNeeded();
    }
    ~OpenEditor() {
        if (view) view->removeFromSuperview();  // the host closes it: the editor tears down
    }
    Ref<NSView> view;
    Ref<NSWindow> window;
};

double residentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Anonymous memory the process holds (KB), and the part of it in huge pages.
struct AnonymousMemory {
    long kilobytes = 0, hugeKilobytes = 0;
};

AnonymousMemory anonymousMemory() {
    AnonymousMemory m;
    if (FILE* f = std::fopen("/proc/self/smaps_rollup", "r")) {
        char line[256];
        long kb = 0;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "Anonymous: %ld kB", &kb) == 1) m.kilobytes = kb;
            if (std::sscanf(line, "AnonHugePages: %ld kB", &kb) == 1) m.hugeKilobytes = kb;
        }
        std::fclose(f);
    }
    return m;
}

// CPU time, fresh pages and anonymous memory grown of successive phases, as benchmark counters.
// The time taken to read the process's memory is left out of every phase (`overhead` sums it).
class Phases {
public:
    explicit Phases(benchmark::State& state) : _state(state) { restart(); }
    void end(const std::string& name) {
        const double cpu = cpuSeconds();
        const long faults = minorFaults();
        const AnonymousMemory anonymous = anonymousMemory();
        add(name, cpu - _cpu, faults - _faults);
        _state.counters[name + "_anon_KB"] = double(anonymous.kilobytes - _anonymous.kilobytes);
        _state.counters[name + "_huge_KB"] = double(anonymous.hugeKilobytes - _anonymous.hugeKilobytes);
        overhead += cpuSeconds() - cpu;
        restart();
    }
    void add(const std::string& name, double cpu, long faults) {
        _state.counters[name + "_ms"] = cpu * 1000;
        _state.counters[name + "_faults"] = (double)faults;
    }
    double overhead = 0;

private:
    void restart() {
        const double start = cpuSeconds();
        _anonymous = anonymousMemory();
        _faults = minorFaults();
        _cpu = cpuSeconds();
        overhead += _cpu - start;
    }
    benchmark::State& _state;
    double _cpu = 0;
    long _faults = 0;
    AnonymousMemory _anonymous;
};

void settle(double seconds = 1) { NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + seconds); }

void Memory(benchmark::State& state) {
    if (const char* hostFonts = std::getenv("QSD_BENCH_HOST_FONTS"); hostFonts && *hostFonts == '1') {
        const double start = cpuSeconds();
        FcInit();
        state.counters["host_fonts_ms"] = (cpuSeconds() - start) * 1000;
    }
    QSDScopedManualClock clock;
    OpenEffect effect(kEffects[kNW4]);
    if (!effect.unit) return state.SkipWithError("NW4 is not in the build's Components folder");
    double before = 0, after = 0, cpu = 0;
    AnonymousMemory anonymousBefore, anonymousAfter;
    const long faultsBefore = minorFaults();
    QSDLayerDisplayProfile& layers = QSDLayerDisplayProfileShared();
    for (auto _ : state) {
        before = residentMegabytes();
        anonymousBefore = anonymousMemory();
        const double start = cpuSeconds();
        // QSDAudioUnitCopyCocoaView's steps, one phase each.
        Phases phases(state);
        AudioUnitCocoaViewInfo info{};
        UInt32 size = sizeof info;
        AudioUnitGetProperty(effect.unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size);
        Ref<NSBundle> bundle = NSBundle::bundleWithURL(info.mCocoaAUViewBundleLocation);
        char name[256] = "";
        CFStringGetCString(info.mCocoaAUViewClass[0], name, sizeof name, kCFStringEncodingUTF8);
        CFRelease(info.mCocoaAUViewBundleLocation);
        CFRelease(info.mCocoaAUViewClass[0]);
        std::string error;
        const QSDClass* factoryClass =
            bundle && bundle->loadAndReturnError(&error) ? bundle->classNamed(name) : nullptr;
        if (!factoryClass) return state.SkipWithError("NW4's view bundle does not load");
        phases.end("bundle");
        Ref<NSObject> factory = factoryClass->make();
        Ref<NSView> view =
            dynamic_cast<AUCocoaUIBase*>(factory.get())->uiViewForAudioUnitWithSize(effect.unit, NSZeroSize);
        if (!view) return state.SkipWithError("NW4's factory made no view");
        phases.end("view");
        Ref<NSWindow> window = make<NSWindow>(view->frame(), 2.0);
        window->setContentView(view);
        window->makeKeyWindow();
        phases.end("window");
        layers = QSDLayerDisplayProfile{.enabled = true};
        window->displayIfNeeded();
        const QSDLayerDisplayProfile drawn = layers;
        layers.enabled = false;
        phases.end("draw");
        phases.add("layers", drawn.cpuSeconds, drawn.minorFaults);
        state.counters["layers_drawn"] = (double)drawn.layers;
        cpu = cpuSeconds() - start - phases.overhead;
        anonymousAfter = anonymousMemory();
        settle();
        after = residentMegabytes();
        view->removeFromSuperview();
    }
    settle();
    state.counters["composite_ms"] = state.counters["draw_ms"] - state.counters["layers_ms"];
    state.counters["composite_faults"] = state.counters["draw_faults"] - state.counters["layers_faults"];
    state.counters["process_faults"] = (double)(minorFaults() - faultsBefore);
    state.counters["editor_MB"] = after - before;
    state.counters["first_open_cpu_ms"] = cpu * 1000;
    state.counters["first_open_anon_KB"] = double(anonymousAfter.kilobytes - anonymousBefore.kilobytes);
    state.counters["first_open_huge_KB"] = double(anonymousAfter.hugeKilobytes - anonymousBefore.hugeKilobytes);
}
BENCHMARK(Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

void Open(benchmark::State& state) {
    const Effect& e = kEffects[state.range(0)];
    QSDScopedManualClock clock;
    OpenEffect effect(e);
    if (!effect.unit) return state.SkipWithError("effect not built");
    { OpenEditor warm(effect.unit, 2); }  // the view bundle loaded once, as a host keeps it
    settle();
    std::optional<OpenEditor> editor;
    for (auto _ : state) {
        editor.emplace(effect.unit, 2);
        state.PauseTiming();
        editor.reset();
        settle(0.1);
        state.ResumeTiming();
    }
    state.SetLabel(e.code);
}
BENCHMARK(Open)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
