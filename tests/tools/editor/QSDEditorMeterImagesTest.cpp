// PX9's and Okrel's whole editors as qsd-editor draws them after playing a drum loop (--input, then
// --snapshot): their gain-reduction meters show the history of what they reduced. The loop renders
// as fast as the machine allows on a host clock that follows the audio, so each picture is the same
// on every run; they are the references reference/<code>-meter-<theme>@<scale>x.png (label images;
// QSD_UPDATE_REFERENCE_IMAGES=1 rewrites them, and the loop reference/drum-loop.wav).
#include <CoreGraphics/CGImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "QSDEditorRun.h"
#include "QSDReferenceImages.h"
#include "QSDWavFile.h"

namespace {

const std::string kReferenceDir = QSD_EDITOR_REFERENCE_DIR;
const std::string kDrumLoop = kReferenceDir + "/drum-loop.wav";

// Half a second of drums at 48 kHz, mono: a kick (a sine gliding from 150 to 50 Hz) on the beat and
// a snare-like noise burst half-way, both loud enough for the compressors' defaults to bite.
std::vector<float> drumLoop() {
    constexpr double kRate = 48000;
    std::vector<float> loop(24000, 0.0f);
    double phase = 0;
    for (size_t i = 0; i < 12000; ++i) {
        const double t = i / kRate;
        phase += 2 * M_PI * (50 + 100 * std::exp(-t / 0.03)) / kRate;
        loop[i] += float(0.9 * std::exp(-t / 0.1) * std::sin(phase));
    }
    uint32_t noise = 0x9E3779B9u;  // a fixed-seed generator: the loop must not depend on rand
    for (size_t i = 0; i < 12000; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const float n = float(noise) / 2147483648.0f - 1.0f;
        loop[12000 + i] += float(0.7 * std::exp(-(i / kRate) / 0.05)) * n;
    }
    return loop;
}

std::vector<char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each meter with the drum preset of its effect, so it reduces plainly; three seconds of it (the
// meter fades in a second after the editor opens, and its history is a second and a half long).
struct Meter {
    const char* code;
    const char* preset;
};
const Meter kMeters[] = {{"PX9", "Drum Smash"}, {"Okrel", "Drum Bus Crush"}};

class EditorMeterImages : public qsd::test::EditorRun {
protected:
    // The editor of the meter in `png` after three seconds of `input`; null when it failed.
    Ref<CGImage> drawn(const Meter& m, const std::string& theme, int scale, const std::string& png,
                       const std::string& input = kDrumLoop) {
        const qsd::test::ProcessResult r =
            run({m.code, "--preset", m.preset, "--theme", theme, "--scale", std::to_string(scale), "--input", input,
                 "--seconds", "3", "--snapshot", png});
        EXPECT_EQ(r.status, 0) << r.err;
        return QSDCGImageCreateWithContentsOfFile(png);
    }
};

// The committed loop is the one made here, so the pictures and the README's can be made again.
TEST_F(EditorMeterImages, TheCommittedDrumLoopIsTheOneMadeHere) {
    const std::string made = path("drum-loop.wav");
    qsd::test::writeWav(std::getenv("QSD_UPDATE_REFERENCE_IMAGES") ? kDrumLoop : made, {drumLoop()}, 48000);
    if (std::getenv("QSD_UPDATE_REFERENCE_IMAGES")) return;
    const std::vector<char> committed = bytesOf(kDrumLoop), fresh = bytesOf(made);
    ASSERT_EQ(committed.size(), fresh.size());
    // Sample by sample, within a float's last bits (the maths library may round differently).
    for (size_t i = 44; i + 4 <= fresh.size(); i += 4) {
        float a, b;
        std::memcpy(&a, &committed[i], 4);
        std::memcpy(&b, &fresh[i], 4);
        ASSERT_NEAR(a, b, 1e-6) << "sample " << (i - 44) / 4;
    }
}

TEST_F(EditorMeterImages, EachThemeAndScaleMatchesItsReference) {
    for (const Meter& m : kMeters)
        for (const char* theme : {"light", "dark"})
            for (const int scale : {1, 2}) {
                const std::string name =
                    std::string(m.code) + "-meter-" + theme + "@" + std::to_string(scale) + "x.png";
                SCOPED_TRACE(name);
                Ref<CGImage> image = drawn(m, theme, scale, path(name));
                ASSERT_TRUE(image);
                qsd::test::expectMatchesReference(image, kReferenceDir + "/" + name, 12, 0.001, "actual-" + name);
            }
}

// What the drums change is the meter's trace, and plainly: against the same editor after as long a
// silence, a band of the sidebar as wide as the meter differs, and nothing else does.
TEST_F(EditorMeterImages, TheMeterShowsAHistoryOfReductionAndNothingElseMoves) {
    for (const Meter& m : kMeters) {
        SCOPED_TRACE(m.code);
        Ref<CGImage> played = drawn(m, "light", 1, path("played.png"));
        qsd::test::writeWav(path("silence.wav"), {std::vector<float>(4800)}, 48000);
        Ref<CGImage> idle = drawn(m, "light", 1, path("idle.png"), path("silence.wav"));
        ASSERT_TRUE(played && idle);
        size_t left = played->width(), right = 0, top = played->height(), bottom = 0, changed = 0;
        for (size_t y = 0; y < played->height(); ++y)
            for (size_t x = 0; x < played->width(); ++x) {
                const auto a = played->rgbaAt(x, y), b = idle->rgbaAt(x, y);
                int diff = 0;
                for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(a[c] - b[c]));
                if (diff <= 24) continue;
                ++changed;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        ASSERT_GT(changed, 0u) << "the meter shows nothing of the input";
        // The sidebar (the right-hand 60 points) holds every change...
        EXPECT_GE(left, played->width() - 60);
        // ...across most of the meter's width: a history, not one reading.
        EXPECT_GE(right - left, 40u);
        // and the trace falls below the 0 dB line by more than a few pixels.
        EXPECT_GE(bottom - top, 8u);
    }
}

}  // namespace
