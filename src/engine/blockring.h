#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace tracetext {

// Output blocks written by a thread of their own while the next ones are filled. The blocks
// are handed over a slot of several at a time, so that the two threads meet rarely: each meeting
// may wake a sleeping thread, which costs more than writing a small block. Each block is still
// written with one call of the file layer, in order. After a write fails nothing more is written.
class TBlockRing {
public:
    // Room for Slots slots of BlocksPerSlot blocks of BlockSize bytes each.
    TBlockRing(std::size_t BlockSize, std::size_t BlocksPerSlot, std::size_t Slots);
    // Drops what was not written yet and ends the thread.
    ~TBlockRing();
    TBlockRing(const TBlockRing&) = delete;
    TBlockRing& operator=(const TBlockRing&) = delete;

    std::size_t SlotBytes() const { return FSlotBytes; }
    // The file the blocks go to; only while none is handed over (after Drain).
    void SetFile(int Fd) { FFile = Fd; }
    // A free slot to fill, waiting for one while all are handed over.
    char* Take();
    // Hands over the slot Take gave, Bytes of it filled: full blocks, the last one maybe not.
    void Hand(std::size_t Bytes);
    // Waits until every slot handed over is written, or dropped after a failure.
    void Drain();
    // The system's error code of the first failed write, 0 if none; Clear forgets it.
    int Error() const { return FError.load(std::memory_order_acquire); }
    void Clear() { FError.store(0, std::memory_order_release); }

private:
    // Sleeps until the writer thread has freed a slot, or spuriously; Lock holds FLock.
    void WaitForWriter(std::unique_lock<std::mutex>& Lock);
    void Run();
    void WriteSlot(const char* Slot, std::size_t Bytes);

    const std::size_t FBlockSize, FSlotBytes, FSlots;
    std::unique_ptr<char[]> FStorage;
    std::unique_ptr<std::size_t[]> FFilled; // bytes handed over per slot
    std::mutex FLock;
    std::condition_variable FWork, FFreed;
    // Slots run in a circle: the writer works from FHead, the filler takes FTail's.
    std::size_t FHead = 0, FTail = 0, FHanded = 0;
    bool FWriterWaits = false; // asleep on FWork
    bool FFillerWaits = false; // asleep on FFreed
    std::atomic<bool> FStop{false};
    int FFile = -1;
    std::atomic<int> FError{0};
    std::thread FThread;
};

} // namespace tracetext
