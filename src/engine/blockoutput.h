#pragma once

#include "engine/blockring.h"

#include <cassert>
#include <cstddef>
#include <memory>

namespace tracetext {

// The output file of a run as blocks of a fixed size: the caller fills the block in place or
// appends bytes, and each full block goes out with one write, on a thread of its own if asked.
// A failed write is kept and raised as EInOutError by RaiseIfFailed, at the caller's line end.
class TBlockOutput {
public:
    explicit TBlockOutput(std::size_t BlockSize);
    // Ends the writer thread, then closes a file still open and owned, swallowing any failure.
    ~TBlockOutput();
    TBlockOutput(const TBlockOutput&) = delete;
    TBlockOutput& operator=(const TBlockOutput&) = delete;

    // Full blocks go to a thread of their own that writes them while the next are filled, each
    // with one write as before; the output must be open. They are handed over in Slots slots of
    // about SlotBytes. A failed write is reported at a later block's end, or at the close, and
    // nothing after the failed block is written. Blocks over MaxRingBlock stay on the calling
    // thread, so that the ring never holds several of them.
    void UseWriterThread(std::size_t SlotBytes = RingSlotBytes, std::size_t Slots = RingSlots);
    // A few hundred meetings of the threads for a large output, and a ring of a few mebibytes.
    static constexpr std::size_t RingSlotBytes = std::size_t{1} << 20;
    static constexpr std::size_t RingSlots = 4;
    static constexpr std::size_t MaxRingBlock = RingSlotBytes;

    // Starts writing to Fd, closed by Close when Owned.
    void Begin(int Fd, bool Owned);
    // Writes out what is held and closes the file when owned; raises EInOutError when either
    // fails. The output stays shut until Continue.
    void EndFile();
    // Goes on in Fd, a file of its own, after EndFile.
    void Continue(int Fd);
    // Writes what the block holds and closes the file; raises EInOutError when either fails.
    void Close();

    // Copies Data into the blocks, writing each that fills.
    void Append(const char* Data, std::size_t Length);
    // After Length bytes put at Block() + Fill(): writes the block when they fill it.
    void Advance(std::size_t Length) {
        FFill += Length;
        if (FFill == FBlockSize) FlushBlock();
    }
    // A write that failed meanwhile, raised once.
    void RaiseIfFailed() {
        if (FWriteFailed) RaiseWriteError();
    }

    // The block being filled, its size and how much of it is filled. A writer thread's next
    // block lies elsewhere, so Block() is read again after anything that may write one.
    char* Block() const { return FBlock; }
    std::size_t BlockSize() const { return FBlockSize; }
    std::size_t Fill() const {
        assert(FFill <= FBlockSize && "a run's stale fill was read");
        return FFill;
    }
    // Where a caller that filled the block through its own pointer stores what it filled.
    void SetFill(std::size_t Fill) { FFill = Fill; }
    // Marks the fill as not to be read, in debug builds, while a caller holds its own pointer.
    void MarkFillStale() {
#ifndef NDEBUG
        FFill = static_cast<std::size_t>(-1);
#endif
    }
    bool IsOpen() const {
        return FOpen;
    }

private:
    void FlushBlock();
    // With a writer thread: hands over what the slot holds, waits until it is written and
    // takes up the ring's failure, if any.
    void WriteOutRing();
    // Takes up a failure the writer thread met.
    void CheckRing();
    void RaiseWriteError();

    std::unique_ptr<char[]> FBuffer;
    std::unique_ptr<TBlockRing> FRing;
    char* FSlot;  // with a writer thread, the start of the ring's slot being filled
    char* FBlock; // the block being filled: FBuffer's, or one in the slot
    std::size_t FBlockSize;
    std::size_t FFill = 0;
    int FFile = -1;
    bool FOpen = false;
    bool FOwnsFile = false;
    bool FWriteFailed = false;
    int FWriteError = 0;
};

} // namespace tracetext
