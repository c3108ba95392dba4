#pragma once

#include "files/ownedfile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tracetext {

class TBufferedFile;

// Progress handler bound to its receiver: Sender is the reader, Percent runs from 0 to 100.
using TFileProgressEvent = std::function<void(TBufferedFile* Sender, std::int32_t Percent)>;

// Words per block read from the input.
inline constexpr int BufferWords = 16384;

// Buffered reader of a file of unsigned 16-bit little-endian words.
class TBufferedFile {
public:
    // Blocks other than BufferWords words are for tests that need to reach the block edges cheaply.
    explicit TBufferedFile(int BlockWords = BufferWords);
    ~TBufferedFile();
    TBufferedFile(const TBufferedFile&) = delete;
    TBufferedFile& operator=(const TBufferedFile&) = delete;

    // Opens the named file and reads the first block; false when the file cannot be opened.
    bool Open(const std::string& FileName);
    // Reads standard input instead of a named file.
    bool OpenStandardInput();
    // Reads the bytes From <= b < End of Fd, an open file that stays its owner's, by positioned
    // reads, so that readers on several threads may share it; From is even. Raises EInOutError
    // when the first block cannot be read.
    void OpenWindow(int Fd, std::uint64_t From, std::uint64_t End);

    // The next word. Ok is written only at a refill: false once no word is left.
    std::uint16_t ReadWord(bool& Ok) {
        if (FPosition < FCount) return FBuffer[static_cast<std::size_t>(FPosition++)];
        return RefillAndRead(Ok);
    }

    // The words of the current block not yet handed out; reading them moves nothing.
    const std::uint16_t* Remaining(std::size_t& Count) const {
        Count = static_cast<std::size_t>(FCount - FPosition);
        return FBuffer.data() + FPosition;
    }
    // Hands out Count words of the current block at once (at most what Remaining gave).
    void Skip(std::size_t Count) { FPosition += static_cast<std::int64_t>(Count); }

    // True when the open input and the file called Name are the same file, however spelt.
    bool SameFileAs(const std::string& Name) const;
    // The number in the file of the word ReadWord hands out next (of Remaining's first).
    std::uint64_t WordPosition() const {
        return FBlockStart + static_cast<std::uint64_t>(FPosition);
    }
    // The bytes read from the input so far, an odd last byte included.
    std::uint64_t BytesRead() const { return FBytesRead; }
    // The system's error code of the last failed Open, 0 if none.
    int LastError() const { return FLastError; }

    TFileProgressEvent FOnProgress;

private:
    void FillBuffer();
    std::uint16_t RefillAndRead(bool& Ok);
    bool OpenDescriptor(int Fd);

    std::vector<std::uint16_t> FBuffer;
    std::int64_t FPosition = 0;
    std::int64_t FCount = 0;
    TOwnedFile FFile;
    bool FOpened = false;
    int FBlockWords;
    int FLastError = 0;
    std::uint64_t FBytesRead = 0;
    std::uint64_t FBlockStart = 0; // the number of the block's first word
    // A window's descriptor, where its next read starts and where it ends; -1 for none.
    int FWindowFd = -1;
    std::uint64_t FWindowFrom = 0, FWindowAt = 0, FWindowEnd = 0;
};

// Whole percentage of Position in Size, rounded to nearest with ties to even.
std::int32_t ProgressPercent(std::int64_t Position, std::int64_t Size);

} // namespace tracetext
