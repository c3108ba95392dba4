#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tracetext {

// Output blocks written by a thread of their own while the next ones are filled: the filling
// thread hands over each full block and takes a free one, waiting only when all are in flight.
// Each block is written with one call of the file layer, in the order handed over. After a
// write fails nothing more is written; the failure is reported at the next hand-over.
class TBlockRing {
public:
    TBlockRing(std::size_t BlockSize, std::size_t Blocks);
    // Drops what was not written yet and ends the thread.
    ~TBlockRing();
    TBlockRing(const TBlockRing&) = delete;
    TBlockRing& operator=(const TBlockRing&) = delete;

    // The file the blocks go to; only while none is in flight.
    void SetFile(int Fd) { FFile = Fd; }
    // A free block to fill, waiting for one when all are in flight.
    char* Take();
    // Hands the block Take gave over to be written, Size bytes of it.
    void Hand(char* Block, std::size_t Size);
    // Waits until every block handed over is written (or dropped after a failure).
    void Drain();
    // The system's error code of the first failed write, 0 if none; Clear forgets it.
    int Error();
    void Clear();

private:
    void Run();

    struct TSlot {
        char* Data;
        std::size_t Size;
    };
    std::unique_ptr<char[]> FStorage;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<char*> FFree;
    std::vector<TSlot> FQueue; // in order, oldest first
    std::size_t FWriting = 0;  // blocks taken off the queue and not yet written
    int FFile = -1;
    int FError = 0;
    bool FStop = false;
    std::thread FThread;
};

} // namespace tracetext
