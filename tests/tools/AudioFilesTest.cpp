/*
 * Tests of the render tool's audio file reader and writer against real files. A float WAV written
 * in two chunks must read back sample for sample, with its rate, channel count and length.
 * Unreadable inputs and unwritable outputs must fail with one line that names the path. Discard,
 * and a commit that finds a link at its name, must leave existing files, links and folders as they
 * were, with no temporary file behind.
 */
#include "AudioFileReader.h"
#include "AudioFileWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace qsd::render;
namespace fs = std::filesystem;

namespace {

// The folder name carries the process id so that concurrent test runs do not share files. It is
// created on every call, so a caller can open the result at once. scratch("") names the folder
// itself, which is used below as an input that is not a file.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("qsd-render-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

}  // namespace

TEST(AudioFiles, FloatWavRoundTripKeepsSamplesRateAndChannels) {
    const fs::path path = scratch("round.wav");
    PlanarAudio data;
    data.sampleRate = 44100;
    // The samples include values beyond ±1 and a tiny one. The reads below compare them exactly,
    // so the float format must keep them without clipping or rounding.
    data.channels = {{0.25f, -1.5f, 1e-7f, 0.0f, 3.0f}, {-0.25f, 0.5f, 2.0f, -3.0f, 0.125f}};
    std::string error;
    {
        auto writer = AudioFileWriter::create(path, 2, 44100, error);
        ASSERT_TRUE(writer) << error;
        const float* channels[] = {data.channels[0].data(), data.channels[1].data()};
        ASSERT_TRUE(writer->write(channels, 3));  // two writes, as the render loop does
        // The second write starts each channel 3 frames in, so the file holds frames 0 to 2 and
        // then frames 3 and 4, in order.
        const float* rest[] = {data.channels[0].data() + 3, data.channels[1].data() + 3};
        ASSERT_TRUE(writer->write(rest, 2));
        ASSERT_TRUE(writer->close());
    }
    SF_INFO info{};
    SNDFILE* raw = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    sf_close(raw);

    auto reader = AudioFileReader::open(path, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->channelCount(), 2u);
    EXPECT_EQ(reader->sampleRate(), 44100.0);
    EXPECT_EQ(reader->frameCount(), std::optional<uint64_t>(5));
    // Eight frames are asked for, with the buffers filled with 9.0 beforehand. Only 5 frames
    // exist, so only the first 5 of each buffer are compared.
    std::vector<float> l(8, 9.0f), r(8, 9.0f);
    float* out[] = {l.data(), r.data()};
    EXPECT_EQ(reader->read(out, 8), 5u);  // short read at the end
    EXPECT_EQ(std::vector<float>(l.begin(), l.begin() + 5), data.channels[0]);
    EXPECT_EQ(std::vector<float>(r.begin(), r.begin() + 5), data.channels[1]);
    // A read at the end returns 0 and leaves error() empty, so reaching the end is not an error.
    EXPECT_EQ(reader->read(out, 8), 0u);
    EXPECT_TRUE(reader->error().empty());
}

// The first 3000 bytes of an Ogg Vorbis file (empty when this libsndfile cannot write Ogg).
std::string truncatedOgg() {
    // Writes one second of interleaved stereo sine to a complete Ogg Vorbis file and keeps only
    // its first 3000 bytes. An empty result still leaves a file that must be refused.
    const fs::path whole = scratch("whole.ogg");
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 44100;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open(whole.c_str(), SFM_WRITE, &info);
    if (!file) return "";
    std::vector<float> frames(2 * 44100);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    sf_writef_float(file, frames.data(), 44100);
    sf_close(file);
    std::ifstream in(whole, std::ios::binary);
    std::string bytes(3000, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

TEST(AudioFiles, UnreadableInputsGiveOneLineNamingTheFile) {
    const fs::path garbage = scratch("garbage.wav");
    std::ofstream(garbage) << "this is not audio at all, just text pretending to be a WAV file";
    // libsndfile refuses a truncated Ogg Vorbis file (and libvorbis leaks a little doing so: see the
    // sanitizer suppressions).
    const fs::path truncated = scratch("truncated.ogg");
    std::ofstream(truncated, std::ios::binary) << truncatedOgg();
    // The four inputs are a missing path, text under a .wav name, the scratch folder and a cut-off
    // Ogg file.
    for (const fs::path& path : {scratch("missing.wav"), garbage, scratch(""), truncated}) {
        std::string error;
        EXPECT_EQ(AudioFileReader::open(path, error), nullptr) << path;
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(AudioFiles, UnwritableOutputGivesAnErrorAndDiscardLeavesTheTargetAsItWas) {
    std::string error;
    EXPECT_EQ(AudioFileWriter::create("/nonexistent-folder/x.wav", 2, 48000, error), nullptr);
    EXPECT_NE(error.find("/nonexistent-folder/x.wav"), std::string::npos);

    const fs::path folder = scratch("discard");
    // The folder is emptied first, because the entry count at the end must see only this test's
    // files.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path fresh = folder / "fresh.wav", kept = folder / "kept.wav";
    std::ofstream(kept) << "an earlier render";
    for (const fs::path& path : {fresh, kept}) {
        auto writer = AudioFileWriter::create(path, 1, 48000, error);
        ASSERT_TRUE(writer) << error;
        const float samples[4] = {};
        const float* channels[1] = {samples};
        ASSERT_TRUE(writer->write(channels, 4));
        // Each discard follows a successful write: fresh.wav must never appear, and kept.wav must
        // keep its earlier text.
        writer->discard();
    }
    // Nothing new is left, and the earlier file is untouched.
    EXPECT_FALSE(fs::exists(fresh));
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier render");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Only regular files are replaced: a link is not followed (its target stays whole) and a FIFO or
// folder at the name is refused before anything is written, and again when the file is committed.
TEST(AudioFiles, OnlyRegularFilesAreReplaced) {
    const fs::path folder = scratch("special");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path target = folder / "target.wav", link = folder / "link.wav", fifo = folder / "fifo.wav";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(folder / "folder.wav");
    // Each special name is refused by create itself, before any sample is written.
    for (const fs::path& path : {link, fifo, folder / "folder.wav"}) {
        std::string error;
        EXPECT_EQ(AudioFileWriter::create(path, 1, 48000, error), nullptr) << path;
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    }
    // Replaced by a link while rendering: the commit refuses and removes only its own file.
    const fs::path late = folder / "late.wav";
    std::string error;
    auto writer = AudioFileWriter::create(late, 1, 48000, error);
    ASSERT_TRUE(writer) << error;
    // The link appears between create and close, so only the check made at commit can catch it.
    fs::create_symlink(target, late);
    EXPECT_FALSE(writer->close());
    EXPECT_NE(writer->error().find("symbolic link"), std::string::npos) << writer->error();
    EXPECT_TRUE(fs::is_symlink(late));
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    // The five entries are target, link, FIFO, folder and the late link.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);  // no temporary file left
}
