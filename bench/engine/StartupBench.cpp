// Start-up of one effect in a fresh process, as a host starts it: from the component lookup to the
// first rendered block (stereo, 48 kHz, 512-frame blocks), through the bundles of the build.
// Every sample is a new process (this program run again as a child), so nothing a process keeps
// (loaded libraries, FFT plans, tables, warm heap pages) is shared between samples.
//
// Reported per effect in ms of process CPU (every thread), the mean over the samples:
//   lookup     AudioComponentFindNext over the search path (reading the bundles' Info.plists)
//   load       loading the bundle's library and the libraries it needs
//   construct  AudioComponentInstanceNew
//   init       formats set and AudioUnitInitialize (every processor instance and its tables)
//   block      the first AudioUnitRender
// The iteration time is their sum; `min_ms` and `median_ms` are the lowest and the median sum over
// the samples, and `wall_ms` is the mean span on the wall clock. `<step>_faults` counts the page
// faults of a step (mean): on a machine where a fresh page is dear they explain much of the time.
// `resident_kb` is the memory the process holds after the first block beyond what it held before the
// lookup (mean), the price of whatever trades memory for start-up time.
#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/QSDAudioComponentSearch.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Effect {
    const char* code;
    const char* bundle;
    OSType subtype;
};
constexpr OSType fourCC(const char* c) {
    return (OSType(UInt8(c[0])) << 24) | (OSType(UInt8(c[1])) << 16) | (OSType(UInt8(c[2])) << 8) | OSType(UInt8(c[3]));
}
const Effect kEffects[] = {{"PX9", "Pexmoor", fourCC("Px9c")},  {"Okrel", "Orvathel", fourCC("Okrl")},
                           {"Dorrel", "Darvo", fourCC("Drrl")}, {"Fennic", "Fennic", fourCC("Fnnc")},
                           {"NW4", "Nuwelby", fourCC("Nw4t")},  {"Ambrin", "Ambrinhall", fourCC("Ambr")}};
constexpr int kPhases = 5;
const char* const kPhaseNames[kPhases] = {"lookup_ms", "load_ms", "construct_ms", "init_ms", "block_ms"};
const char* const kFaultNames[kPhases] = {"lookup_faults", "load_faults", "construct_faults", "init_faults",
                                          "block_faults"};
constexpr UInt32 kBlock = 512;

double seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Resident memory of this process in KB (0 when it cannot be read).
long residentKB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One child's figures: the CPU ms and page faults of each step, and the wall ms of all of them.
struct Sample {
    std::array<double, kPhases> cpu{};
    std::array<long, kPhases> faults{};
    double wall = 0;
    long residentKB = 0;
};

struct Input {
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    static OSStatus render(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                           AudioBufferList* data) {
        auto* in = static_cast<Input*>(ref);
        const float* from[2] = {in->left.data(), in->right.data()};
        for (UInt32 b = 0; b < data->mNumberBuffers && b < 2; ++b) {
            if (data->mBuffers[b].mData)
                std::memcpy(data->mBuffers[b].mData, from[b], frames * sizeof(float));
            else
                data->mBuffers[b].mData = const_cast<float*>(from[b]);
            data->mBuffers[b].mDataByteSize = frames * sizeof(float);
        }
        return noErr;
    }
};

// The child: starts one effect and prints the CPU ms of each phase, the wall ms of all of them and
// the page faults of each phase.
int startOne(const Effect& effect) {
    std::array<double, kPhases + 1> cpu{};
    std::array<long, kPhases + 1> faults{};
    const long resident0 = residentKB();
    const double wall0 = seconds(CLOCK_MONOTONIC);
    faults[0] = pageFaults();
    cpu[0] = seconds(CLOCK_PROCESS_CPUTIME_ID);
    QSDAudioComponentSetSearchPath(QSD_COMPONENTS_DIR);
    const AudioComponentDescription d{kAudioUnitType_Effect, effect.subtype, fourCC("QSDe"), 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &d);
    cpu[1] = seconds(CLOCK_PROCESS_CPUTIME_ID);
    faults[1] = pageFaults();
    // The registry opens the same library again when it makes the instance (only a count then).
    const std::string library = std::string(QSD_COMPONENTS_DIR) + "/" + effect.bundle +
                                ".component/Contents/x86_64-linux/" + effect.bundle + ".so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    cpu[2] = seconds(CLOCK_PROCESS_CPUTIME_ID);
    faults[2] = pageFaults();
    AudioUnit unit = nullptr;
    if (!component || !handle || AudioComponentInstanceNew(component, &unit) != noErr) return 1;
    cpu[3] = seconds(CLOCK_PROCESS_CPUTIME_ID);
    faults[3] = pageFaults();
    AudioStreamBasicDescription format{};
    FillOutASBDForLPCM(format, 48000, 2, 32, 32, true, false, true);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
    UInt32 maxFrames = kBlock;
    AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxFrames,
                         sizeof maxFrames);
    Input input;
    for (UInt32 i = 0; i < kBlock; ++i) input.left[i] = input.right[i] = float(0.3 * std::sin(0.03 * i));
    AURenderCallbackStruct callback{&Input::render, &input};
    AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                         sizeof callback);
    if (AudioUnitInitialize(unit) != noErr) return 1;
    cpu[4] = seconds(CLOCK_PROCESS_CPUTIME_ID);
    faults[4] = pageFaults();
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    struct {
        UInt32 count;
        AudioBuffer buffers[2];
    } out{2, {{1, kBlock * 4, outLeft.data()}, {1, kBlock * 4, outRight.data()}}};
    AudioTimeStamp time{};
    time.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus rendered = AudioUnitRender(unit, &flags, &time, 0, kBlock, reinterpret_cast<AudioBufferList*>(&out));
    cpu[5] = seconds(CLOCK_PROCESS_CPUTIME_ID);
    faults[5] = pageFaults();
    const double wall = seconds(CLOCK_MONOTONIC) - wall0;
    const long resident = residentKB() - resident0;
    if (rendered != noErr) return 1;
    for (int p = 0; p < kPhases; ++p) std::printf("%.4f ", (cpu[p + 1] - cpu[p]) * 1e3);
    std::printf("%.4f", wall * 1e3);
    for (int p = 0; p < kPhases; ++p) std::printf(" %ld", faults[p + 1] - faults[p]);
    std::printf(" %ld\n", resident);
    AudioComponentInstanceDispose(unit);
    return 0;
}

std::string selfPath() {
    std::array<char, 4096> path{};
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), size_t(n)) : std::string();
}

// Runs a child for one effect; false when it fails.
bool runChild(int index, Sample& sample) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string self = selfPath(), which = std::to_string(index);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--start-child"),
                    const_cast<char*>(which.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    auto& c = sample.cpu;
    auto& f = sample.faults;
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf %ld %ld %ld %ld %ld %ld", &c[0], &c[1], &c[2], &c[3],
                       &c[4], &sample.wall, &f[0], &f[1], &f[2], &f[3], &f[4], &sample.residentKB) == 2 * kPhases + 2;
}

void BM_Startup(benchmark::State& state) {
    const int index = int(state.range(0));
    state.SetLabel(kEffects[index].code);
    Sample sum;
    std::vector<double> totals;
    for (auto _ : state) {
        Sample sample;
        if (!runChild(index, sample)) return state.SkipWithError("the child could not start the effect");
        double total = 0;
        for (double ms : sample.cpu) total += ms;
        state.SetIterationTime(total * 1e-3);
        totals.push_back(total);
        for (int p = 0; p < kPhases; ++p) {
            sum.cpu[p] += sample.cpu[p];
            sum.faults[p] += sample.faults[p];
        }
        sum.wall += sample.wall;
        sum.residentKB += sample.residentKB;
    }
    const double n = double(state.iterations());
    for (int p = 0; p < kPhases; ++p) {
        state.counters[kPhaseNames[p]] = sum.cpu[p] / n;
        state.counters[kFaultNames[p]] = double(sum.faults[p]) / n;
    }
    state.counters["wall_ms"] = sum.wall / n;
    state.counters["resident_kb"] = double(sum.residentKB) / n;
    std::sort(totals.begin(), totals.end());
    const std::size_t k = totals.size();
    state.counters["min_ms"] = totals.front();
    state.counters["median_ms"] = k % 2 ? totals[k / 2] : (totals[k / 2 - 1] + totals[k / 2]) / 2;
}
BENCHMARK(BM_Startup)
    ->DenseRange(0, int(std::size(kEffects)) - 1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--start-child") == 0) {
        const int index = std::atoi(argv[2]);
        if (index < 0 || index >= int(std::size(kEffects))) return 2;
        return startOne(kEffects[index]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
