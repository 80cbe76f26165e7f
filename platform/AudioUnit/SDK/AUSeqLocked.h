// A small value written by host threads and read by the render thread without a lock: a sequence
// counter around word-sized atomic copies (a seqlock). Readers never block and never allocate; a
// read that overlaps a write retries a few times and then reports failure, so the render thread
// cannot spin for long behind a preempted writer.
// Threads: Store only on host threads, serialised by the caller (AUBase's host mutex); TryLoad on
// any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ausdk {

template <class T>
class AUSeqLocked {
    static_assert(std::is_trivially_copyable_v<T>, "AUSeqLocked holds plain data");
    static constexpr std::size_t kWords = (sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    static constexpr int kMaxReadAttempts = 64;

public:
    AUSeqLocked() noexcept {
        T zero{};
        Store(zero);
    }
    explicit AUSeqLocked(const T& value) noexcept { Store(value); }
    AUSeqLocked(const AUSeqLocked&) = delete;
    AUSeqLocked& operator=(const AUSeqLocked&) = delete;

    void Store(const T& value) noexcept {
        std::uint64_t words[kWords] = {};
        std::memcpy(words, &value, sizeof(T));
        const std::uint64_t seq = mSequence.load(std::memory_order_relaxed);
        mSequence.store(seq + 1, std::memory_order_relaxed);  // odd: a write is under way
        // Release stores keep the odd count ahead of every word (no standalone fences, which the
        // thread sanitizer cannot follow).
        for (std::size_t i = 0; i < kWords; ++i) mWords[i].store(words[i], std::memory_order_release);
        mSequence.store(seq + 2, std::memory_order_release);
    }

    // False only when every attempt overlapped a write; `out` is then left unchanged.
    bool TryLoad(T& out) const noexcept {
        for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
            const std::uint64_t before = mSequence.load(std::memory_order_acquire);
            if (before & 1U) continue;
            std::uint64_t words[kWords];
            // Acquire loads keep the second count read behind every word.
            for (std::size_t i = 0; i < kWords; ++i) words[i] = mWords[i].load(std::memory_order_acquire);
            if (mSequence.load(std::memory_order_relaxed) == before) {
                std::memcpy(&out, words, sizeof(T));
                return true;
            }
        }
        return false;
    }

private:
    std::atomic<std::uint64_t> mSequence{0};
    std::atomic<std::uint64_t> mWords[kWords] = {};
};

}  // namespace ausdk
