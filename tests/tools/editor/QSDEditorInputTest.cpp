// qsd-editor --input on the effects of the build: the refusals of the option and its companions,
// and editors drawn after rendering the input a while.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "QSDEditorRun.h"
#include "QSDWavFile.h"

namespace fs = std::filesystem;
using qsd::test::ProcessResult;
using qsd::test::writeWav;

namespace {
// Adds two input files to EditorRun's private home folder, headless setup and built components
// path, so every test here has them.
class EditorInputCommand : public qsd::test::EditorRun {
protected:
    void SetUp() override {
        EditorRun::SetUp();
        std::vector<float> loud(48000);
        // One second of a 110 Hz sine at 0.9 amplitude: sample i is 0.9·sin(2π·110·i/48000), so
        // 48000 samples fill one second at 48 kHz.
        for (size_t i = 0; i < loud.size(); ++i) loud[i] = 0.9f * std::sin(2 * M_PI * 110 * i / 48000.0);
        writeWav(path("loud.wav"), {loud, loud}, 48000);
        // mono.wav has one channel; the Ambrin case below expects the editor to refuse it with
        // status 1.
        writeWav(path("mono.wav"), {loud}, 48000);
    }
};
}  // namespace

TEST_F(EditorInputCommand, RefusalsOfTheInputAndItsCompanions) {
    const std::string png = path("out.png"), loud = path("loud.wav");
    // Option errors expect status 2; a missing file and Ambrin given mono.wav expect status 1.
    const qsd::test::Refusal cases[] = {
        {{"PX9", "--block", "512", "--snapshot", png}, 2, "--block only applies with --input"},
        {{"PX9", "--seconds", "1", "--snapshot", png}, 2, "--seconds only applies with --input"},
        {{"PX9", "--input", loud, "--block", "0", "--snapshot", png}, 2, "--block expects a whole number"},
        {{"PX9", "--input", loud, "--block", "12x", "--snapshot", png}, 2, "--block expects a whole number"},
        {{"PX9", "--input", loud, "--seconds", "-1", "--snapshot", png}, 2, "--seconds expects a number"},
        {{"PX9", "--input", "", "--snapshot", png}, 2, "--input needs a file name"},
        {{"PX9", "--input", path("missing.wav"), "--snapshot", png}, 1, "missing.wav"},
        {{"Ambrin", "--input", path("mono.wav"), "--snapshot", png}, 1, "Ambrin"},
    };
    for (const qsd::test::Refusal& c : cases) {
        expectRefusal(c);
        // Every case shares one png path, so this checks that no refused run writes a snapshot.
        EXPECT_FALSE(fs::exists(png));
    }
}

TEST_F(EditorInputCommand, EditorsAreDrawnAfterRenderingTheInputAWhile) {
    for (const char* code : {"PX9", "Okrel"}) {
        SCOPED_TRACE(code);
        const std::string png = path(std::string(code) + ".png");
        // At the file's 48 kHz, 1.2 s is 57600 frames, 225 blocks of 256, so the one-second file
        // loops past its end.
        const ProcessResult r =
            run({code, "--input", path("loud.wav"), "--block", "256", "--seconds", "1.2", "--snapshot", png});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(png));
    }
}
