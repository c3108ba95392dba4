// The C interface: every call checks its handle and arguments, turns what the engine raises into
// a status and the calling thread's message, and lets nothing through.
#include "library/export.h"
#include "library/indexcache.h"
#include "library/recording.h"
#include "library/tracetext.h"

#include "engine/numbertext.h"
#include "engine/sampletime.h"
#include "errors/errors.h"
#include "files/fileapi.h"
#include "strings/strings.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

using namespace tracetext;

// The handle a C caller holds: only its address crosses the interface, and that address is what
// the handle set records, what Guarded looks up and what tt_close deletes.
struct tt_recording {
    std::unique_ptr<TRecording> Recording;
};

namespace {

// Per thread, so each thread reads the message of its own last call; the pointer tt_last_error
// returns stays good only until that thread's next call sets or clears it.
thread_local std::string LastError;
thread_local int LastErrno = 0;

// The handles open now: a closed or foreign one is refused rather than followed.
std::shared_mutex HandlesLock;
// A function-local static, built on first use. HandlesLock is taken shared for lookups and alone
// for inserting and erasing.
std::set<const tt_recording*>& Handles() {
    static std::set<const tt_recording*> Open;
    return Open;
}

// Records the message and errno for the calling thread and hands the status back, so a check can
// fail in one `return Fail(...)`; an Errno of 0 means there is no system reason.
tt_status Fail(tt_status Status, const std::string& Message, int Errno = 0) {
    LastError = Message;
    LastErrno = Errno;
    return Status;
}

// Appends the system's text for Error in parentheses, as "Message (reason)"; a zero Error leaves
// Message as it is.
std::string WithReason(const std::string& Message, int Error) {
    return Error != 0 ? Message + " (" + ErrorText(Error) + ")" : Message;
}

// Runs Do for a live handle, with every failure made a status.
// The extended precision the picture's and the times' arithmetic is written for, whatever the
// calling thread's x87 unit was left at: a thread Windows starts (and many a host program) has
// it at 53 bits, where the same sums round otherwise than in the converter.
class TFullPrecision {
public:
    // Saves the control word, then sets both precision-control bits (0x0300) so that sums carry
    // the full extended mantissa. Other targets compile this to nothing.
    TFullPrecision() {
#if defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))
        __asm__ volatile("fnstcw %0" : "=m"(FSaved));
        const unsigned short Full = static_cast<unsigned short>(FSaved | 0x0300);
        __asm__ volatile("fldcw %0" : : "m"(Full));
#endif
    }
    // Restores the saved word, so the caller's thread leaves as it came, also when an exception
    // passes through.
    ~TFullPrecision() {
#if defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))
        __asm__ volatile("fldcw %0" : : "m"(FSaved));
#endif
    }
    TFullPrecision(const TFullPrecision&) = delete;
    TFullPrecision& operator=(const TFullPrecision&) = delete;

private:
    // Used only inside the Windows x86 branch, hence maybe_unused elsewhere.
    [[maybe_unused]] unsigned short FSaved = 0;
};

// Checks that R is in the open set and still holds a recording, clears the thread's message, runs
// Do, and maps each kind of exception to a status: EInOutError to TT_ERROR_READ with the
// recording's name and errno, bad_alloc to TT_ERROR_MEMORY, and anything else to TT_ERROR_READ.
template <class TDo> tt_status Guarded(const tt_recording* R, TDo&& Do) {
    // Outside the try, so the precision also covers the catch handlers and is restored only after
    // them.
    const TFullPrecision Precision;
    try {
        std::shared_lock<std::shared_mutex> Lock(HandlesLock);
        if (R == nullptr || Handles().count(R) == 0 || !R->Recording)
            return Fail(TT_ERROR_HANDLE, "not an open recording");
        // The lock guards only the lookup; Do runs without it, so a long read does not hold up
        // tt_open or tt_close on other threads.
        Lock.unlock();
        LastError.clear();
        LastErrno = 0;
        // Clearing first means a successful call leaves an empty message and errno 0.
        return Do(*R->Recording);
    } catch (const EInOutError& E) {
        return Fail(TT_ERROR_READ,
                    WithReason(R->Recording->Name() + ": " + MessageText(MsgConversionProblem),
                               E.ErrorCode()),
                    E.ErrorCode());
    } catch (const std::bad_alloc&) {
        return Fail(TT_ERROR_MEMORY, "not enough memory", ENOMEM);
    } catch (const std::exception& E) {
        return Fail(TT_ERROR_READ, E.what());
    } catch (...) {
        return Fail(TT_ERROR_READ, "an unknown failure");
    }
}

// The channel comes from C as any integer, so only the three named values pass.
bool ValidChannel(tt_channel C) {
    return C == TT_CHANNEL_A || C == TT_CHANNEL_B || C == TT_CHANNEL_BOTH;
}

// The range [From, From + Count) within the recording, and room for Items values a sample.
tt_status CheckRange(const TRecording& R, std::uint64_t From, std::uint64_t Count) {
    // Compares Count with the samples left after From instead of adding them, so a huge Count
    // cannot wrap: with 100 samples, From 90 and Count 20, 20 > 10 fails.
    if (From > R.Samples() || Count > R.Samples() - From)
        return Fail(TT_ERROR_RANGE, "samples " + std::to_string(From) + " to " +
                                        std::to_string(From + Count) + " are past the last of " +
                                        std::to_string(R.Samples()));
    return TT_OK;
}

// Needed and Capacity count values, not bytes.
tt_status CheckRoom(std::uint64_t Needed, std::uint64_t Capacity) {
    if (Needed > Capacity)
        return Fail(TT_ERROR_BUFFER, "the buffer holds " + std::to_string(Capacity) +
                                         " values, and " + std::to_string(Needed) +
                                         " are asked for");
    return TT_OK;
}

// The values a range of Count samples gives, or nothing when that overflows.
bool ValuesOf(std::uint64_t Count, tt_channel Channel, std::uint64_t& Values) {
    // Both channels give two values per sample; the division test catches a Count above half the
    // 64-bit range before the product would wrap.
    const std::uint64_t PerSample = Channel == TT_CHANNEL_BOTH ? 2 : 1;
    if (Count > std::numeric_limits<std::uint64_t>::max() / PerSample) return false;
    Values = Count * PerSample;
    return true;
}

// A slice's checks, then Read into the caller's buffer.
template <class T, class TRead>
tt_status ReadValues(const tt_recording* recording, std::uint64_t From, std::uint64_t Count,
                     tt_channel Channel, T* Buffer, std::uint64_t Capacity, TRead Read) {
    // Checks run in order: channel, buffer, range, room. A null buffer passes only for a zero
    // Count, which reads nothing.
    return Guarded(recording, [&](const TRecording& R) {
        std::uint64_t Values = 0;
        if (!ValidChannel(Channel)) return Fail(TT_ERROR_ARGUMENT, "no such channel");
        if (Buffer == nullptr && Count != 0) return Fail(TT_ERROR_ARGUMENT, "no buffer");
        if (const tt_status S = CheckRange(R, From, Count)) return S;
        // An overflowing value count is reported as a buffer too small for the largest count,
        // since no capacity could hold it.
        if (!ValuesOf(Count, Channel, Values)) return CheckRoom(~0ULL, Capacity);
        if (const tt_status S = CheckRoom(Values, Capacity)) return S;
        Read(R, From, Count, Channel, Buffer);
        return TT_OK;
    });
}

} // namespace

extern "C" {

const char* tt_version(void) {
    return TRACETEXT_VERSION;
}

// Empty after a call that succeeded on this thread.
const char* tt_last_error(void) {
    return LastError.c_str();
}

int tt_last_errno(void) {
    return LastErrno;
}

// Clears the caller's handle first, so every failure after that check leaves it null. Cancelling
// through progress comes back as TT_ERROR_CANCELLED, and any other EInOutError as TT_ERROR_OPEN
// with its errno.
tt_status tt_open(const char* path, tt_progress progress, void* context, tt_recording** recording) {
    if (recording == nullptr) return Fail(TT_ERROR_ARGUMENT, "no place for the handle");
    *recording = nullptr;
    if (path == nullptr) return Fail(TT_ERROR_ARGUMENT, "no file name");
    const std::string Name = path;
    const TFullPrecision Precision;
    try {
        TRecording::TProgress Progress;
        // The C callback returns nonzero to cancel; the wrapper turns that into false for the
        // engine and passes context through unchanged.
        if (progress != nullptr)
            Progress = [=](std::uint64_t Done, std::uint64_t Total) {
                return progress(context, Done, Total) == 0;
            };
        auto R = std::make_unique<tt_recording>();
        // Read once here and passed by address for the recording's construction.
        const TCachePlace Cache = CachePlace();
        R->Recording = std::make_unique<TRecording>(Name, Progress, &Cache);
        std::unique_lock<std::shared_mutex> Lock(HandlesLock);
        // Inserted before release: if the insert throws, R still owns the handle and frees it, so
        // no unregistered handle reaches the caller.
        Handles().insert(R.get());
        *recording = R.release();
        LastError.clear();
        LastErrno = 0;
        return TT_OK;
    } catch (const EInOutError& E) {
        if (E.ErrorCode() == ECANCELED)
            return Fail(TT_ERROR_CANCELLED, "opening " + Name + " was cancelled", ECANCELED);
        return Fail(TT_ERROR_OPEN, WithReason(FormatMessage(MsgUnableToOpen, Name), E.ErrorCode()),
                    E.ErrorCode());
    } catch (const std::bad_alloc&) {
        return Fail(TT_ERROR_MEMORY, "not enough memory to open " + Name, ENOMEM);
    } catch (...) {
        return Fail(TT_ERROR_OPEN, FormatMessage(MsgUnableToOpen, Name));
    }
}

// Needs no handle; any exception from SetCachePlace is reported as lack of memory.
tt_status tt_set_cache(const char* folder, uint64_t limit) {
    try {
        SetCachePlace(folder, limit);
    } catch (...) {
        return Fail(TT_ERROR_MEMORY, "not enough memory", ENOMEM);
    }
    LastError.clear();
    LastErrno = 0;
    return TT_OK;
}

tt_status tt_close(tt_recording* recording) {
    // Closing a null handle is a success that does nothing.
    if (recording == nullptr) return TT_OK;
    {
        std::unique_lock<std::shared_mutex> Lock(HandlesLock);
        // Erased under the lock before the delete, so a second close of the same handle fails with
        // TT_ERROR_HANDLE instead of freeing it twice.
        if (Handles().erase(recording) == 0) return Fail(TT_ERROR_HANDLE, "not an open recording");
    }
    delete recording;
    return TT_OK;
}

tt_status tt_get_facts(const tt_recording* recording, tt_facts* facts) {
    return Guarded(recording, [&](const TRecording& R) {
        if (facts == nullptr) return Fail(TT_ERROR_ARGUMENT, "no place for the facts");
        const TLibraryFacts& F = R.Facts();
        *facts = tt_facts{};
        facts->bytes = F.Bytes;
        // Whole two-byte words and a flag for a trailing byte: 7 bytes give 3 words with odd_byte
        // 1.
        facts->words = F.Bytes / 2;
        facts->odd_byte = F.Bytes % 2 != 0 ? 1 : 0;
        facts->samples = F.Samples;
        facts->offset_a = F.Records.OffsetA;
        facts->offset_b = F.Records.OffsetB;
        facts->scale_a = F.Records.ScaleA;
        facts->scale_b = F.Records.ScaleB;
        facts->skipped = F.Records.Skipped;
        facts->cut_short = F.Records.CutShort;
        return TT_OK;
    });
}

tt_status tt_sample_count(const tt_recording* recording, uint64_t* samples) {
    return Guarded(recording, [&](const TRecording& R) {
        if (samples == nullptr) return Fail(TT_ERROR_ARGUMENT, "no place for the count");
        *samples = R.Samples();
        return TT_OK;
    });
}

tt_status tt_read_samples(const tt_recording* recording, uint64_t from, uint64_t count,
                          tt_channel channel, uint8_t* buffer, uint64_t capacity) {
    return ReadValues(recording, from, count, channel, buffer, capacity,
                      [](const TRecording& R, std::uint64_t From, std::uint64_t Count, int Channel,
                         uint8_t* Out) { R.ReadSamples(From, Count, Channel, Out); });
}

tt_status tt_read_millivolts(const tt_recording* recording, uint64_t from, uint64_t count,
                             tt_channel channel, double* buffer, uint64_t capacity) {
    return ReadValues(recording, from, count, channel, buffer, capacity,
                      [](const TRecording& R, std::uint64_t From, std::uint64_t Count, int Channel,
                         double* Out) { R.ReadMillivolts(From, Count, Channel, Out); });
}

tt_status tt_calibration_count(const tt_recording* recording, tt_channel channel, uint64_t* count) {
    return Guarded(recording, [&](const TRecording& R) {
        // A calibration table belongs to one channel, so TT_CHANNEL_BOTH is refused here.
        if (channel != TT_CHANNEL_A && channel != TT_CHANNEL_B)
            return Fail(TT_ERROR_ARGUMENT, "a calibration table is channel A's or B's");
        if (count == nullptr) return Fail(TT_ERROR_ARGUMENT, "no place for the count");
        *count = R.CalibrationCount(channel);
        return TT_OK;
    });
}

tt_status tt_get_calibrations(const tt_recording* recording, tt_channel channel, uint64_t first,
                              uint64_t count, tt_calibration* entries) {
    return Guarded(recording, [&](const TRecording& R) {
        if (channel != TT_CHANNEL_A && channel != TT_CHANNEL_B)
            return Fail(TT_ERROR_ARGUMENT, "a calibration table is channel A's or B's");
        if (entries == nullptr && count != 0) return Fail(TT_ERROR_ARGUMENT, "no buffer");
        const std::uint64_t Entries = R.CalibrationCount(channel);
        // The same wrap-free range test as CheckRange, with entries of the table instead of
        // samples.
        if (first > Entries || count > Entries - first)
            return Fail(TT_ERROR_RANGE, "entries " + std::to_string(first) + " to " +
                                            std::to_string(first + count) + " are past the " +
                                            std::to_string(Entries) + " of the table");
        std::uint64_t I = 0;
        // The count of what the table actually yields is checked afterwards; entries written
        // before a short end stay in the caller's buffer.
        for (const TRecording::TChange& C : R.Calibrations(channel, first, count))
            entries[I++] = tt_calibration{C.Sample, C.Calibration.Offset, C.Calibration.Scale};
        return I == count ? TT_OK : Fail(TT_ERROR_READ, "the calibration table ended early");
    });
}

tt_status tt_envelope(const tt_recording* recording, uint64_t from, uint64_t count,
                      uint32_t columns, tt_channel channel, tt_unit unit, double* minimum,
                      double* maximum, uint64_t capacity) {
    return Guarded(recording, [&](const TRecording& R) {
        if (!ValidChannel(channel)) return Fail(TT_ERROR_ARGUMENT, "no such channel");
        if (unit != TT_UNIT_SAMPLES && unit != TT_UNIT_MILLIVOLTS)
            return Fail(TT_ERROR_ARGUMENT, "no such unit");
        // A zero would divide by zero in the edges below.
        if (columns == 0) return Fail(TT_ERROR_ARGUMENT, "an envelope has at least one column");
        if (minimum == nullptr || maximum == nullptr) return Fail(TT_ERROR_ARGUMENT, "no buffer");
        if (const tt_status S = CheckRange(R, from, count)) return S;
        const std::uint64_t PerColumn = channel == TT_CHANNEL_BOTH ? 2 : 1;
        // The uint32 column count is widened to 64 bits by PerColumn, so the product cannot wrap.
        // Capacity is per array: minimum and maximum each need this many values.
        if (const tt_status S = CheckRoom(columns * PerColumn, capacity)) return S;
        const double None = std::numeric_limits<double>::quiet_NaN();
        // Equal shares in exact arithmetic: floor(c x count / columns).
        std::vector<std::uint64_t> Edges(columns + std::size_t{1});
        // C × count is taken in TWideUnsigned so it cannot overflow. From 10, count 10 and 3
        // columns give edges 10, 13, 16, 20; count 2 and 3 columns give offsets 0, 0, 1, 2,
        // leaving column 0 empty.
        for (std::size_t C = 0; C <= columns; ++C)
            Edges[C] =
                from + static_cast<std::uint64_t>(static_cast<TWideUnsigned>(C) * count / columns);
        // One extremes pair comes back per column, each spanning the samples between two
        // neighbouring edges.
        const std::vector<TExtremesPair> Spans = R.Envelope(Edges);
        std::uint64_t Out = 0;
        for (std::uint32_t C = 0; C < columns; ++C) {
            const TExtremesPair& E = Spans[C];
            // With both channels, each column writes A's value and then B's; otherwise only the
            // chosen channel's, one value per column.
            for (int Ch = 0; Ch < 2; ++Ch) {
                if (channel != TT_CHANNEL_BOTH && Ch != channel) continue;
                // An empty column has no extremes, so both arrays get NaN there.
                if (Edges[C] == Edges[C + 1]) {
                    minimum[Out] = maximum[Out] = None;
                } else if (unit == TT_UNIT_SAMPLES) {
                    minimum[Out] = E.RawMin[Ch];
                    maximum[Out] = E.RawMax[Ch];
                } else {
                    // The scaled extremes go through ThousandthsValue; TT_UNIT_SAMPLES above takes
                    // the raw ones instead.
                    minimum[Out] = ThousandthsValue(E.Min[Ch]);
                    maximum[Out] = ThousandthsValue(E.Max[Ch]);
                }
                ++Out;
            }
        }
        return TT_OK;
    });
}

tt_status tt_export(const tt_recording* recording, const char* path, const char* type,
                    uint64_t from, uint64_t count, const char* const* options, tt_progress progress,
                    void* context) {
    return Guarded(recording, [&](const TRecording& R) {
        if (path == nullptr) return Fail(TT_ERROR_ARGUMENT, "no file name");
        if (const tt_status S = CheckRange(R, from, count)) return S;
        std::vector<std::string> Options;
        // The options are a null-terminated array of strings; a null array means no options.
        for (const char* const* O = options; O != nullptr && *O != nullptr; ++O)
            Options.emplace_back(*O);
        TRecording::TProgress Progress;
        if (progress != nullptr)
            Progress = [=](std::uint64_t Done, std::uint64_t Total) {
                return progress(context, Done, Total) == 0;
            };
        const TExportResult Result = ExportRange(R, path, type, from, count, Options, Progress);
        // The status, message and errno of the export are passed to the caller unchanged.
        if (Result.Status != TT_OK) return Fail(Result.Status, Result.Message, Result.Errno);
        return TT_OK;
    });
}

} // extern "C"
