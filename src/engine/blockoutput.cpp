#include "engine/blockoutput.h"

#include "errors/errors.h"
#include "files/fileapi.h"

#include <cerrno>
#include <cstring>
#include <exception>

namespace tracetext {

TBlockOutput::TBlockOutput(std::size_t BlockSize)
    : FBuffer(new char[BlockSize > 0 ? BlockSize : 1]), FSlot(FBuffer.get()), FBlock(FBuffer.get()),
      FBlockSize(BlockSize > 0 ? BlockSize : 1) {}

TBlockOutput::~TBlockOutput() {
    // The thread ends before the file it writes to is closed.
    FRing.reset();
    if (FOpen && FOwnsFile) FileApi().Close(FFile);
}

void TBlockOutput::UseWriterThread(std::size_t SlotBytes, std::size_t Slots) {
    if (FRing || FBlockSize > MaxRingBlock) return;
    const std::size_t BlocksPerSlot = FBlockSize < SlotBytes ? SlotBytes / FBlockSize : 1;
    try {
        FRing = std::make_unique<TBlockRing>(FBlockSize, BlocksPerSlot, Slots < 2 ? 2 : Slots);
    } catch (const std::exception&) {
        return; // no thread or memory to be had: the blocks are written here, as before
    }
    FRing->SetFile(FFile);
    FSlot = FBlock = FRing->Take();
    std::memcpy(FBlock, FBuffer.get(), FFill);
}

void TBlockOutput::Begin(int Fd, bool Owned) {
    FFile = Fd;
    if (FRing) FRing->SetFile(Fd); // drained when the last output closed
    FOpen = true;
    FOwnsFile = Owned;
    FFill = 0;
    FWriteFailed = false;
}

void TBlockOutput::EndFile() {
    if (FRing)
        WriteOutRing(); // the full file is written out before it is closed
    else if (FFill > 0)
        FlushBlock();
    if (FWriteFailed) RaiseWriteError();
    if (FOwnsFile) {
        FOpen = false;
        if (FileApi().Close(FFile) < 0) throw EInOutError(errno != 0 ? errno : EIO);
    }
}

void TBlockOutput::Continue(int Fd) {
    FFile = Fd;
    FOpen = true;
    FOwnsFile = true;
    if (FRing) FRing->SetFile(FFile);
}

void TBlockOutput::Close() {
    if (!FOpen) return;
    int Error = 0;
    if (FRing) {
        WriteOutRing();
        Error = FWriteFailed ? FWriteError : 0;
        FRing->Clear();
    } else if (FFill > 0 && FileApi().Write(FFile, FBlock, FFill) < 0) {
        Error = errno != 0 ? errno : EIO;
    }
    FFill = 0;
    FOpen = false;
    FWriteFailed = false;
    if (FOwnsFile && FileApi().Close(FFile) < 0 && Error == 0) Error = errno != 0 ? errno : EIO;
    if (Error != 0) throw EInOutError(Error);
}

void TBlockOutput::Append(const char* Data, std::size_t Length) {
    assert(FFill <= FBlockSize && "a run's stale fill was read");
    while (Length > 0) {
        std::size_t Room = FBlockSize - FFill;
        std::size_t Part = Length < Room ? Length : Room;
        std::memcpy(FBlock + FFill, Data, Part);
        FFill += Part;
        Data += Part;
        Length -= Part;
        if (FFill == FBlockSize) FlushBlock();
    }
}

void TBlockOutput::FlushBlock() {
    if (FRing) {
        // A failure of a block handed over before is reported now, at the end of this line.
        CheckRing();
        FBlock += FBlockSize;
        FFill = 0;
        if (FBlock == FSlot + FRing->SlotBytes()) {
            FRing->Hand(FRing->SlotBytes());
            FSlot = FBlock = FRing->Take();
        }
        return;
    }
    // A block is written once: when its write fails its bytes are dropped, and the line reports it.
    if (FileApi().Write(FFile, FBlock, FFill) < 0) {
        FWriteFailed = true;
        FWriteError = errno != 0 ? errno : EIO;
    }
    FFill = 0;
}

void TBlockOutput::WriteOutRing() {
    const std::size_t Bytes = static_cast<std::size_t>(FBlock - FSlot) + FFill;
    if (Bytes > 0) {
        FRing->Hand(Bytes);
        FSlot = FBlock = FRing->Take();
    }
    FFill = 0;
    FRing->Drain();
    CheckRing();
}

void TBlockOutput::CheckRing() {
    if (const int Error = FRing->Error(); Error != 0 && !FWriteFailed) {
        FWriteFailed = true;
        FWriteError = Error;
    }
}

void TBlockOutput::RaiseWriteError() {
    FWriteFailed = false;
    throw EInOutError(FWriteError);
}

} // namespace tracetext
