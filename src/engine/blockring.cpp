#include "engine/blockring.h"

#include "engine/fileapi.h"

#include <cerrno>

namespace tracetext {

TBlockRing::TBlockRing(std::size_t BlockSize, std::size_t Blocks)
    : FStorage(new char[BlockSize * Blocks]) {
    for (std::size_t B = 0; B < Blocks; ++B)
        FFree.push_back(FStorage.get() + B * BlockSize);
    FThread = std::thread([this] { Run(); });
}

TBlockRing::~TBlockRing() {
    {
        std::lock_guard<std::mutex> Lock(FLock);
        FStop = true;
        FQueue.clear();
    }
    FChanged.notify_all();
    FThread.join();
}

char* TBlockRing::Take() {
    std::unique_lock<std::mutex> Lock(FLock);
    FChanged.wait(Lock, [this] { return !FFree.empty(); });
    char* Block = FFree.back();
    FFree.pop_back();
    return Block;
}

void TBlockRing::Hand(char* Block, std::size_t Size) {
    {
        std::lock_guard<std::mutex> Lock(FLock);
        FQueue.push_back({Block, Size});
    }
    FChanged.notify_all();
}

void TBlockRing::Drain() {
    std::unique_lock<std::mutex> Lock(FLock);
    FChanged.wait(Lock, [this] { return FQueue.empty() && FWriting == 0; });
}

int TBlockRing::Error() {
    std::lock_guard<std::mutex> Lock(FLock);
    return FError;
}

void TBlockRing::Clear() {
    std::lock_guard<std::mutex> Lock(FLock);
    FError = 0;
}

void TBlockRing::Run() {
    std::unique_lock<std::mutex> Lock(FLock);
    for (;;) {
        FChanged.wait(Lock, [this] { return FStop || !FQueue.empty(); });
        if (FStop) return;
        const TSlot Slot = FQueue.front();
        FQueue.erase(FQueue.begin());
        ++FWriting;
        const bool Write = FError == 0;
        const int Fd = FFile;
        Lock.unlock();
        int Error = 0;
        if (Write && FileApi().Write(Fd, Slot.Data, Slot.Size) < 0)
            Error = errno != 0 ? errno : EIO;
        Lock.lock();
        // After a failure the later blocks are dropped: the file ends where it failed.
        if (Error != 0 && FError == 0) FError = Error;
        --FWriting;
        FFree.push_back(Slot.Data);
        FChanged.notify_all();
    }
}

} // namespace tracetext
