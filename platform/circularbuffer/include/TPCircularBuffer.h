// A byte ring for one producer and one consumer whose storage is mapped twice, back to back, so
// that held data and free space are each one contiguous range even where they wrap around the
// physical end. The fill count is atomic; head and tail each belong to one side.
//
// What the mirrored mapping guarantees (p = the pointer Tail returns, L = length):
//  - the held bytes [p, p + fillCount) and the free bytes from Head [h, h + L - fillCount) are
//    contiguous and mapped, across the physical end of the ring;
//  - the whole window [p, p + L) is mapped, so a reader may look one element past the held data as
//    long as the ring is not full (that element is free space: stale content, not held data);
//  - when every amount produced and consumed is a multiple of an element size that divides the page
//    size (float, double), the tail never passes L - element, so one element past the held data is
//    mapped even when the ring is full; it then aliases the oldest held element.
//
// Threads: Init, Cleanup run on a non-real-time thread. Head/Produce (producer) and Tail/Consume/
// Clear (consumer) are lock-free and make no system call or allocation: safe on the render thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "QSDCheck.h"

struct TPCircularBuffer {
    void* buffer = nullptr;             // first of the two mappings; nullptr before Init and after Cleanup
    uint32_t length = 0;                // capacity in bytes, a multiple of the page size
    uint32_t tail = 0;                  // read offset in [0, length), moved only by the consumer
    uint32_t head = 0;                  // write offset in [0, length), moved only by the producer
    std::atomic<int32_t> fillCount{0};  // bytes held
};

// Creates a ring of at least `length` bytes (rounded up to the page size; 0 gives one page; at most
// 1 GiB). Its pages are mapped in at once so the render thread takes no page fault on first use.
// Returns false and leaves the ring empty and uninitialised on any failure. Initialising a ring that
// is already initialised without Cleanup first leaks its mapping.
bool TPCircularBufferInit(TPCircularBuffer* buffer, uint32_t length);
// The same, with no page mapped in yet (all read as zero): the owner makes both views present (2 *
// length bytes from buffer) before a thread that must not fault uses it, or lets it fault.
bool TPCircularBufferInitUnpopulated(TPCircularBuffer* buffer, uint32_t length);

// Releases the mapping and returns the ring to its uninitialised state. Safe on a zero-initialised
// ring that was never initialised, and when called twice.
void TPCircularBufferCleanup(TPCircularBuffer* buffer);

// Write position; *availableBytes = free bytes. nullptr (and 0) when the ring is full or uninitialised.
inline void* TPCircularBufferHead(TPCircularBuffer* buffer, uint32_t* availableBytes) {
    const uint32_t space = buffer->length - static_cast<uint32_t>(buffer->fillCount.load(std::memory_order_acquire));
    *availableBytes = space;
    if (space == 0) return nullptr;
    return static_cast<char*>(buffer->buffer) + buffer->head;
}

// Commits `amount` bytes written at the head. Committing more than the free space is a contract
// failure that stops the process.
inline void TPCircularBufferProduce(TPCircularBuffer* buffer, uint32_t amount) {
    // Only the producer raises the count, so checking before the update is exact for overflow.
    const int64_t after = int64_t{buffer->fillCount.load(std::memory_order_acquire)} + amount;
    if (!QSDCheckText("TPCircularBufferProduce", after <= int64_t{buffer->length},
                      "buffer->fillCount <= buffer->length"))
        return;
    uint32_t head = buffer->head + amount;
    if (head >= buffer->length) head -= buffer->length;
    buffer->head = head;
    buffer->fillCount.fetch_add(static_cast<int32_t>(amount), std::memory_order_release);
}

// Read position; *availableBytes = held bytes. nullptr (and 0) when the ring is empty or uninitialised.
inline void* TPCircularBufferTail(TPCircularBuffer* buffer, uint32_t* availableBytes) {
    const int32_t held = buffer->fillCount.load(std::memory_order_acquire);
    *availableBytes = static_cast<uint32_t>(held);
    if (held == 0) return nullptr;
    return static_cast<char*>(buffer->buffer) + buffer->tail;
}

// Drops the `amount` oldest bytes. Dropping more than is held is a contract failure that stops
// the process.
inline void TPCircularBufferConsume(TPCircularBuffer* buffer, uint32_t amount) {
    // Only the consumer lowers the count, so checking before the update is exact for underflow.
    const int64_t after = int64_t{buffer->fillCount.load(std::memory_order_acquire)} - amount;
    if (!QSDCheckText("TPCircularBufferConsume", after >= 0, "buffer->fillCount >= 0")) return;
    uint32_t tail = buffer->tail + amount;
    if (tail >= buffer->length) tail -= buffer->length;
    buffer->tail = tail;
    buffer->fillCount.fetch_sub(static_cast<int32_t>(amount), std::memory_order_release);
}

// Empties the ring from the consumer side (drops what is held at this moment).
inline void TPCircularBufferClear(TPCircularBuffer* buffer) {
    uint32_t held = 0;
    if (TPCircularBufferTail(buffer, &held)) TPCircularBufferConsume(buffer, held);
}

// Copies `length` bytes in at the head and commits them; false (nothing written) when they do not fit.
inline bool TPCircularBufferProduceBytes(TPCircularBuffer* buffer, const void* source, uint32_t length) {
    uint32_t space = 0;
    void* head = TPCircularBufferHead(buffer, &space);
    if (!head || space < length) return false;
    __builtin_memcpy(head, source, length);
    TPCircularBufferProduce(buffer, length);
    return true;
}
