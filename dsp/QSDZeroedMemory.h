// The zeroed arrays an owner allocated whose pages nothing has used yet (see QSDZeroedArray.h: a
// mapping's pages are first faulted in by their first use). Touching them makes every page present
// and writable before a thread that must not fault (the render thread) first uses them, without
// changing a byte. An HQ switch keeps one list per instance: the instance that plays is touched at
// once, the idle one only when a switch to it is asked for, so an instance that never plays never
// pays for its memory.
//
// While a Collect lives, every zeroed array allocated on its thread (however deep in the owner's
// set-up: stages, sub-stages, buffers) is listed in its list, and a listed array released again on
// that thread leaves the list. An array released later, outside a Collect, is not seen: touch a
// list while its owner's arrays still stand as they were built (between the owner's set-up and its
// first use), then drop it; and make no array that outlives the owner (a cache shared between
// instances) inside a Collect.
//
// While a Collect lives, the zeroed arrays of its thread up to kZeroedCarvedUpTo bytes are carved from a slab of its
// own: fresh mappings whose pages nothing touches until an array on them is used or the list touched, so an owner built
// but never used (the idle instance of an HQ pair) costs no page for them, where the heap's calloc would clear (and so
// fault in) every one. A slab's mapping is returned to the system when the last array carved from it is released,
// wherever and whenever that is.
//
// Threads: a list and its Collect, one thread at a time (the owner's set-up, then whoever prepares it
// for use); carved arrays are released on any thread (not the render thread: it calls the system).
#pragma once
#include <cstddef>
#include <vector>

class QSDZeroedMemory {
public:
    // Lists the zeroed arrays allocated on this thread in `memory` until it ends. Nests: an inner
    // Collect takes the allocations over until it ends.
    class Collect {
    public:
        // With usedAtOnce the owner is touched as soon as it is built (an instance that plays at
        // once): its slabs take huge pages where the system grants them, so the touch costs one fault
        // instead of one a page (the part of a slab it does not use then costs memory too).
        explicit Collect(QSDZeroedMemory& memory, bool usedAtOnce = false);
        ~Collect();
        Collect(const Collect&) = delete;
        Collect& operator=(const Collect&) = delete;

    private:
        friend class QSDZeroedMemory;
        QSDZeroedMemory& mMemory;
        Collect* mOuter;
        bool mHugePages;
        void* mSlab = nullptr;  // the mapping small arrays are carved from now (see the .cpp)
    };

    QSDZeroedMemory() = default;
    QSDZeroedMemory(QSDZeroedMemory&&) noexcept = default;
    QSDZeroedMemory& operator=(QSDZeroedMemory&&) noexcept = default;
    QSDZeroedMemory(const QSDZeroedMemory&) = delete;
    QSDZeroedMemory& operator=(const QSDZeroedMemory&) = delete;

    // Makes every page of every listed array present and writable (one advice a mapping where the
    // system has it, else one write per page of a byte read from it), then empties the list.
    void touch() noexcept;
    // Takes over the arrays `other` lists.
    void append(QSDZeroedMemory&& other);
    void clear() noexcept { mSpans.clear(); }
    bool empty() const { return mSpans.empty(); }
    std::size_t arrays() const { return mSpans.size(); }
    std::size_t bytes() const;

    // Whether a Collect lists this thread's allocations now.
    static bool collecting() noexcept;
    // Called by the zeroed allocation itself (and by owners of other memory that is zero until used,
    // such as a delay line's rings).
    static void noteAllocated(void* memory, std::size_t bytes);  // throws std::bad_alloc
    static void noteReleased(void* memory) noexcept;
    // bytes zero bytes (64-byte aligned) carved from the slab of this thread's Collect; null when
    // nothing collects or the system has no mapping to give (take the memory elsewhere then).
    static void* carve(std::size_t bytes) noexcept;
    // Releases memory carve() answered and answers true; answers false for any other memory.
    static bool releaseCarved(void* memory) noexcept;

private:
    struct Span {
        void* memory;
        std::size_t bytes;
    };
    std::vector<Span> mSpans;
};
