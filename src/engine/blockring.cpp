/*
 * A writer thread and the filling thread share a circle of slots under FLock: Take gives FTail's
 * slot, Hand records its bytes and moves FTail on, and Run writes from FHead. FHanded counts slots
 * handed over but not yet written, and Take and Drain wait on it.
 */
#include "engine/blockring.h"

#include "files/fileapi.h"

#include <cerrno>

namespace tracetext {

TBlockRing::TBlockRing(std::size_t BlockSize, std::size_t BlocksPerSlot, std::size_t Slots)
    : FBlockSize(BlockSize), FSlotBytes(BlockSize * BlocksPerSlot), FSlots(Slots),
      FStorage(new char[FSlotBytes * Slots]), FFilled(new std::size_t[Slots]()) {
    FThread = std::thread([this] { Run(); });
}

TBlockRing::~TBlockRing() {
    {
        std::lock_guard<std::mutex> Lock(FLock);
        // Set under the lock so the writer cannot check it and then sleep past the notify.
        FStop.store(true);
    }
    FWork.notify_one();
    FThread.join();
}

char* TBlockRing::Take() {
    std::unique_lock<std::mutex> Lock(FLock);
    // FHanded equal to FSlots means the tail has come round to the head.
    while (FHanded == FSlots)
        WaitForWriter(Lock);
    return FStorage.get() + FTail * FSlotBytes;
}

void TBlockRing::Hand(std::size_t Bytes) {
    bool Wake = false;
    {
        std::lock_guard<std::mutex> Lock(FLock);
        FFilled[FTail] = Bytes;
        FTail = (FTail + 1) % FSlots;
        ++FHanded;
        // Read under the lock; most hands find the writer busy and skip the notify.
        Wake = FWriterWaits;
    }
    if (Wake) FWork.notify_one();
}

void TBlockRing::Drain() {
    std::unique_lock<std::mutex> Lock(FLock);
    while (FHanded > 0)
        WaitForWriter(Lock);
}

void TBlockRing::WaitForWriter(std::unique_lock<std::mutex>& Lock) {
    FFillerWaits = true;
    FFreed.wait(Lock);
    FFillerWaits = false;
}

void TBlockRing::Run() {
    std::unique_lock<std::mutex> Lock(FLock);
    for (;;) {
        while (FHanded == 0 && !FStop.load()) {
            FWriterWaits = true;
            FWork.wait(Lock);
            FWriterWaits = false;
        }
        if (FStop.load()) return;
        const char* const Slot = FStorage.get() + FHead * FSlotBytes;
        const std::size_t Bytes = FFilled[FHead];
        // Unlocked while writing, so the filler can go on; FHanded still counts this slot, which
        // keeps Take from giving it out.
        Lock.unlock();
        WriteSlot(Slot, Bytes);
        Lock.lock();
        FHead = (FHead + 1) % FSlots;
        --FHanded;
        if (FFillerWaits) FFreed.notify_one();
    }
}

void TBlockRing::WriteSlot(const char* Slot, std::size_t Bytes) {
    for (std::size_t At = 0; At < Bytes; At += FBlockSize) {
        // After a failure the later blocks are dropped: the file ends where it failed.
        if (FError.load(std::memory_order_relaxed) != 0 || FStop.load(std::memory_order_relaxed))
            return;
        // The last block may be short: Bytes 2500 with FBlockSize 1024 gives writes of 1024, 1024
        // and 452.
        const std::size_t Size = Bytes - At < FBlockSize ? Bytes - At : FBlockSize;
        if (FileApi().Write(FFile, Slot + At, Size) < 0)
            FError.store(errno != 0 ? errno : EIO, std::memory_order_release);
    }
}

} // namespace tracetext
