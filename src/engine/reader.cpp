/*
 * Fills TBufferedFile's word buffer from an owned descriptor, from standard input, or from a byte
 * window of a shared descriptor read by position, and reports progress at each refill. Open and
 * OpenDescriptor catch a failed first read into LastError, while OpenWindow and refills catch
 * nothing. Before each fill, FBlockStart moves past the previous block's words, so WordPosition
 * stays the word's number in the whole file.
 */
#include "engine/reader.h"

#include "errors/errors.h"
#include "files/fileapi.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <new>

namespace tracetext {

// A non-positive block size becomes one word, so every read has room.
TBufferedFile::TBufferedFile(int BlockWords) : FBlockWords(BlockWords > 0 ? BlockWords : 1) {}

TBufferedFile::~TBufferedFile() = default;

bool TBufferedFile::Open(const std::string& FileName) {
    FOpened = false;
    int Fd = FileApi().OpenRead(FileName);
    if (Fd < 0) {
        // The open call may leave errno at 0; EIO is used then, so a failed Open never reports 0.
        FLastError = errno != 0 ? errno : EIO;
        return false;
    }
    return OpenDescriptor(Fd);
}

bool TBufferedFile::OpenStandardInput() {
    return OpenDescriptor(StandardInput);
}

bool TBufferedFile::OpenDescriptor(int Fd) {
    // FWindowFd at -1 makes FillBuffer read FFile sequentially rather than by position.
    FFile = TOwnedFile(Fd);
    FOpened = true;
    FWindowFd = -1;
    FBlockStart = 0;
    FCount = 0;
    try {
        FBuffer.resize(static_cast<std::size_t>(FBlockWords));
        FillBuffer();
    } catch (const Exception& E) {
        // The file is open; with FCount still 0 the first ReadWord repeats the read.
        if (auto* Io = dynamic_cast<const EInOutError*>(&E)) FLastError = Io->ErrorCode();
    } catch (const std::bad_alloc&) {
        FLastError = ENOMEM;
    }
    return FOpened;
}

void TBufferedFile::OpenWindow(int Fd, std::uint64_t From, std::uint64_t End) {
    // The window does not take Fd into FFile, since the caller keeps owning it.
    FFile = TOwnedFile();
    FOpened = true;
    FWindowFd = Fd;
    FWindowFrom = FWindowAt = From;
    // An End before From gives an empty window, so Left in FillBuffer never wraps below zero.
    FWindowEnd = End < From ? From : End;
    // From is even, so From / 2 is the first word's number; FCount at 0 keeps the first fill from
    // advancing it.
    FBlockStart = From / 2;
    FCount = 0;
    FPosition = 0;
    FBuffer.resize(static_cast<std::size_t>(FBlockWords));
    FillBuffer();
}

void TBufferedFile::FillBuffer() {
    FBlockStart += static_cast<std::uint64_t>(FCount);
    const std::size_t Room = FBuffer.size() * 2;
    long long Bytes = 0;
    if (FWindowFd >= 0) {
        // Left caps the read at the window's end: with 10 bytes left and a room of 32768 bytes,
        // only 10 are read.
        const std::uint64_t Left = FWindowEnd - FWindowAt;
        Bytes = CheckIo(FileApi().ReadAt(FWindowFd, static_cast<long long>(FWindowAt),
                                         FBuffer.data(), Left < Room ? Left : Room));
        FWindowAt += static_cast<std::uint64_t>(Bytes);
    } else {
        Bytes = CheckIo(FileApi().Read(FFile.Get(), FBuffer.data(), Room));
    }
    FBytesRead += static_cast<std::uint64_t>(Bytes);
    // An odd last byte is consumed from the file but belongs to no word.
    FCount = Bytes / 2;
    // The file's words are little-endian, so a big-endian machine byte-swaps each one after the
    // read.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::int64_t I = 0; I < FCount; ++I) {
            auto& W = FBuffer[static_cast<std::size_t>(I)];
            W = static_cast<std::uint16_t>((W >> 8) | (W << 8));
        }
    }
    FPosition = 0;
}

std::uint16_t TBufferedFile::RefillAndRead(bool& Ok) {
    FillBuffer();
    FPosition = 0;
    Ok = FCount > 0;
    TFileApi& Api = FileApi();
    if (FWindowFd >= 0) {
        if (FOnProgress)
            FOnProgress(this, ProgressPercent(static_cast<std::int64_t>(FWindowAt - FWindowFrom),
                                              static_cast<std::int64_t>(FWindowEnd - FWindowFrom)));
    } else if (CheckIo(Api.Size(FFile.Get())) / 2 > 0 && FOnProgress) {
        std::int64_t Position = CheckIo(Api.Position(FFile.Get())) / 2;
        std::int64_t Size = CheckIo(Api.Size(FFile.Get())) / 2;
        FOnProgress(this, ProgressPercent(Position, Size));
    }
    if (!Ok) return 0;
    // The first word is handed out here, so the next ReadWord continues at index 1.
    FPosition = 1;
    return FBuffer[0];
}

bool TBufferedFile::SameFileAs(const std::string& Name) const {
    return FOpened && FileApi().SameFile(FFile.Get(), Name);
}

std::int32_t ProgressPercent(std::int64_t Position, std::int64_t Size) {
    // An empty or unknown size gives 0 rather than a division by zero.
    if (Size <= 0) return 0;
    // Extended precision holds any 64-bit count exactly; nearbyint rounds ties to even.
    long double P = static_cast<long double>(Position) / static_cast<long double>(Size) * 100.0L;
    return static_cast<std::int32_t>(std::nearbyint(P));
}

} // namespace tracetext
