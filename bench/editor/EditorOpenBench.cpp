// A whole editor on a real effect, opened as a host opens it (the effect's Cocoa-view property, the
// view bundle's library and factory) in a headless window, on the bundles of the build
// (ControllerBench measures the editor linked in: redraws and echoed changes):
//   Memory: resident memory the first open editor adds to a process that holds the effect (the
//     view bundle's library, fonts, artwork, layers and the window's backing store), and the CPU
//     time of that first open; NW4 at scale 2, the largest editor. Registered first, so nothing
//     earlier has loaded the editor's share.
//   Open: from the factory to the first frame drawn, each editor at scale 2, its bundle loaded.
// Time runs on the manual clock, so no timer or animation waits.
#include <AppKit/AppKit.h>
#include <AudioToolbox/AUCocoaUIView.h>
#include <AudioToolbox/AudioToolbox.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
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

void settle(double seconds = 1) { NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + seconds); }

void Memory(benchmark::State& state) {
    QSDScopedManualClock clock;
    OpenEffect effect(kEffects[kNW4]);
    if (!effect.unit) return state.SkipWithError("NW4 is not in the build's Components folder");
    double before = 0, after = 0, cpu = 0;
    for (auto _ : state) {
        before = residentMegabytes();
        const double start = cpuSeconds();
        OpenEditor editor(effect.unit, 2);
        cpu = cpuSeconds() - start;
        settle();
        after = residentMegabytes();
    }
    settle();
    state.counters["editor_MB"] = after - before;
    state.counters["first_open_cpu_ms"] = cpu * 1000;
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
