// Sample-rate converter between two whole-number-related rates with a Kaiser-windowed sinc filter:
// the engine's HQ path runs an oversampled processor between one converter up (host rate to f times
// it) and one back down (f = 2 or 4).
//
//   QSDSRC<float> up;
//   up.setup(44100, 176400, 2, 4 * maxFrames, 0, false, false);   // 0 = set up
//   up.process(&in, n, &out, &outFrames);                         // outFrames = 4 n
//
// Only whole ratios and a linear-phase filter are served; a converter asked for anything else (or
// for rates outside 8000..1536000 Hz) logs why, stays not set up (`isSetUp` false) and refuses every
// block with status 1 and no output frames.
//
// Latency: up (T - 1) / 2 output samples, down (T - 1) / (2 M); an up-then-down pair delays by
// exactly the sum of the two in host-rate samples.
//
// Threads: setup and destruction in the owner's init/cleanup (they allocate); clear on the thread
// that resets the owner; process on the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDCircularBuffer.h>

#include <cstdint>
#include <memory>
#include <vector>

// Selects attenuation and band edges; the engine uses 0.
typedef std::uint32_t QSDSRCQuality;

template <typename T>
class QSDSRC;

template <>
class QSDSRC<float> {
public:
    enum Direction : std::int32_t { kSameRate = 0, kUp = 1, kDown = 2 };
    static constexpr double kMinRate = 8000.0;
    static constexpr double kMaxRate = 1536000.0;

    QSDSRC() = default;
    ~QSDSRC() = default;
    QSDSRC(const QSDSRC&) = delete;
    QSDSRC& operator=(const QSDSRC&) = delete;

    // maxFrames: the largest output block when converting up, the largest input block when
    // converting down. 0 on success, 1 on failure (logged; the converter then stays not set up).
    int setup(double inputRate, double outputRate, std::uint32_t channels, std::uint32_t maxFrames,
              QSDSRCQuality quality, bool minimumPhase, bool multithreaded);

    // Converts n input frames into `output` (at least as many frames as *outFrames will say).
    // Channels: equal counts one to one, or a one-channel input feeding every channel; the result
    // goes to the output the same way (equal counts, one channel into all, else the common ones).
    // Returns 1 with *outFrames = 0 and nothing consumed when not set up, when n exceeds the maximum
    // input frames or when the channel counts do not fit.
    int process(const QSDAudioBuffer<float>* input, std::uint32_t n, QSDAudioBuffer<float>* output,
                std::uint32_t* outFrames);

    // Back to the state right after setup: the line holds only its history of zeros.
    int clear();

    // Latency in output-rate samples; 0 when not set up or for the same rate.
    double getLatenctyInSamps() const;

    bool isSetUp() const { return mSetUp; }

    // Read-outs of the design, for the owner's latency sums and for tests.
    Direction direction() const { return mDirection; }
    float ratio() const { return mRatio; }
    std::uint32_t taps() const { return mTaps; }
    double kaiserBeta() const { return mKaiserBeta; }
    double cutoff() const { return mCutoff; }
    double attenuation() const { return mAttenuation; }
    std::uint32_t maxInputFrames() const { return mMaxInputFrames; }
    std::uint32_t maxOutputFrames() const { return mMaxOutputFrames; }
    std::uint32_t historyFrames() const { return mHistory; }
    // T floats; stored reversed when converting down (the kernel is symmetric, so only the order
    // of the multiplications differs).
    const float* kernel() const { return mKernel.data(); }

private:
    int fail(const char* message);  // logs, releases everything, returns 1
    void releaseAll();
    bool designKernel(QSDSRCQuality quality, double lowerRate);
    void upConvertChannel(const float* held, float* dest, std::uint32_t n);
    void downConvertChannel(const float* held, float* dest, std::uint32_t frames, std::uint32_t heldFrames);
    void copyToOutput(QSDAudioBuffer<float>* output, std::uint32_t frames);

    bool mSetUp = false;
    bool mMultithreaded = false;  // accepted; blocks are always converted on the calling thread
    std::unique_ptr<QSDCircularBuffer<float>> mInputLine;
    std::uint32_t mMaxInputFrames = 0;
    std::unique_ptr<QSDAudioBuffer<float>> mDestination;
    std::uint32_t mMaxOutputFrames = 0;
    double mInputRate = 0.0;
    double mOutputRate = 0.0;
    Direction mDirection = kSameRate;
    float mRatio = 1.0f;
    bool mFractional = false;
    double mAttenuation = 0.0;
    double mCutoff = 0.0;
    double mKaiserBeta = 0.0;
    std::uint32_t mTaps = 0;
    bool mMinimumPhase = false;
    std::vector<float> mKernel;
    std::uint32_t mHistory = 0;
    std::uint32_t mChannels = 0;
    std::uint32_t mFactor = 1;          // L or M as a whole number
    std::vector<float> mScaledKernel;   // up: the kernel times L, so each polyphase branch has unity gain
    std::vector<float> mBranchScratch;  // one polyphase branch's outputs
    std::vector<float> mPhaseScratch;   // down: one phase of the held input, contiguous
};
