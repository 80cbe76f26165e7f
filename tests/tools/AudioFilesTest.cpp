#include "AudioFileReader.h"
#include "WavFileWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace qsd::render;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("qsd-render-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

}  // namespace

TEST(AudioFiles, FloatWavRoundTripKeepsSamplesRateAndChannels) {
    const fs::path path = scratch("round.wav");
    AudioBuffer data;
    data.sampleRate = 44100;
    data.channels = {{0.25f, -1.5f, 1e-7f, 0.0f, 3.0f}, {-0.25f, 0.5f, 2.0f, -3.0f, 0.125f}};
    std::string error;
    {
        auto writer = WavFileWriter::create(path, 2, 44100, error);
        ASSERT_TRUE(writer) << error;
        const float* channels[] = {data.channels[0].data(), data.channels[1].data()};
        ASSERT_TRUE(writer->write(channels, 3));  // two writes, as the render loop does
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
    std::vector<float> l(8, 9.0f), r(8, 9.0f);
    float* out[] = {l.data(), r.data()};
    EXPECT_EQ(reader->read(out, 8), 5u);  // short read at the end
    EXPECT_EQ(std::vector<float>(l.begin(), l.begin() + 5), data.channels[0]);
    EXPECT_EQ(std::vector<float>(r.begin(), r.begin() + 5), data.channels[1]);
    EXPECT_EQ(reader->read(out, 8), 0u);
    EXPECT_TRUE(reader->error().empty());
}

TEST(AudioFiles, UnreadableInputsGiveOneLineNamingTheFile) {
    const fs::path garbage = scratch("garbage.wav");
    std::ofstream(garbage) << "this is not audio at all, just text pretending to be a WAV file";
    for (const fs::path& path : {scratch("missing.wav"), garbage, scratch("")}) {
        std::string error;
        EXPECT_EQ(AudioFileReader::open(path, error), nullptr) << path;
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(AudioFiles, UnwritableOutputGivesAnErrorAndDiscardRemovesAFile) {
    std::string error;
    EXPECT_EQ(WavFileWriter::create("/nonexistent-folder/x.wav", 2, 48000, error), nullptr);
    EXPECT_NE(error.find("/nonexistent-folder/x.wav"), std::string::npos);

    const fs::path path = scratch("discarded.wav");
    auto writer = WavFileWriter::create(path, 1, 48000, error);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(fs::exists(path));
    writer->discard();
    EXPECT_FALSE(fs::exists(path));
}
