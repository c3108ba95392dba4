/* tracetext.h: roll mode data recordings (.rmd) opened in place and read exactly, from C (C99),
 * C++ and any language that calls C (Python's ctypes, MATLAB's loadlibrary, LabVIEW, Julia).
 *
 * A recording is a stream of 16-bit little-endian words: data words, each a sample of channel A
 * (low byte) and channel B (high byte), and control records that set a channel's calibration.
 * Samples are numbered from 0 in the order of their data words.
 *
 * Conventions:
 * - Every call returns a tt_status; TT_OK (0) is success. On failure tt_last_error() gives a
 *   message for the calling thread in the converter's words ("Unable to open NAME (reason)"),
 *   and tt_last_errno() the system's error code where there is one.
 * - Names are UTF-8. Buffers belong to the caller; their size is given in items, and one too
 *   small is an error, never an overrun.
 * - A range is [from, from + count); one that reaches past the last sample is TT_RANGE.
 * - Threads: one handle may be read from several threads at once (every call but tt_close),
 *   while other handles are opened and closed; tt_close must not run while another call uses
 *   the handle.
 * - Nothing is thrown across this interface and no input aborts the process.
 */
#ifndef TRACETEXT_H
#define TRACETEXT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(TRACETEXT_BUILDING)
#define TT_API __declspec(dllexport)
#else
#define TT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TT_API __attribute__((visibility("default")))
#else
#define TT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version: the text and a number of major * 10000 + minor * 100 + patch. */
#define TRACETEXT_VERSION "1.0.0"
#define TRACETEXT_VERSION_NUMBER 10000
TT_API const char* tt_version(void);

typedef enum tt_status {
    TT_OK = 0,
    TT_ERROR_OPEN = 1,      /* the recording cannot be opened (missing, unreadable, a folder) */
    TT_ERROR_READ = 2,      /* reading it failed */
    TT_ERROR_WRITE = 3,     /* an export could not be written */
    TT_ERROR_ARGUMENT = 4,  /* a null pointer, an unknown channel, unit, type or option */
    TT_ERROR_HANDLE = 5,    /* a null or closed handle */
    TT_ERROR_RANGE = 6,     /* a range past the last sample */
    TT_ERROR_BUFFER = 7,    /* a buffer too small for what is asked */
    TT_ERROR_CANCELLED = 8, /* the progress callback asked to stop */
    TT_ERROR_MEMORY = 9     /* not enough memory */
} tt_status;

/* What went wrong in the calling thread's last failed call, and its system error code (0 for
 * none). The text stays valid until the thread's next call. */
TT_API const char* tt_last_error(void);
TT_API int tt_last_errno(void);

/* Channels, for the calls that take one or both (both: A, B interleaved per sample), and units
 * of an envelope: raw samples (0..255) or millivolts. Any other value is refused
 * (TT_ERROR_ARGUMENT); in C++ their type is int, so that every int is a value of theirs. */
#ifdef __cplusplus
enum tt_channel : int { TT_CHANNEL_A = 0, TT_CHANNEL_B = 1, TT_CHANNEL_BOTH = 2 };
enum tt_unit : int { TT_UNIT_SAMPLES = 0, TT_UNIT_MILLIVOLTS = 1 };
#else
typedef enum tt_channel { TT_CHANNEL_A = 0, TT_CHANNEL_B = 1, TT_CHANNEL_BOTH = 2 } tt_channel;
typedef enum tt_unit { TT_UNIT_SAMPLES = 0, TT_UNIT_MILLIVOLTS = 1 } tt_unit;
#endif

/* Called now and then by the calls that read the whole recording, with the bytes done and the
 * bytes in all; a nonzero return stops the call, which then fails with TT_ERROR_CANCELLED. */
typedef int (*tt_progress)(void* context, uint64_t done, uint64_t total);

typedef struct tt_recording tt_recording;

/* Opens the recording at path and indexes it (one pass in blocks, never a copy of it), or takes
 * its index from the cache. progress may be null. *recording is the handle, or null on failure.
 * The recording reads as it was at open even if it grows later; a read of samples that a
 * recording cut shorter since no longer holds fails with TT_ERROR_READ. */
TT_API tt_status tt_open(const char* path, tt_progress progress, void* context,
                         tt_recording** recording);
/* The cache of indexes. tt_open keeps each recording's index as an entry in a cache folder, the
 * user's by default: $XDG_CACHE_HOME/tracetext (an absolute XDG_CACHE_HOME only), else
 * ~/.cache/tracetext; %LOCALAPPDATA%\tracetext on Windows. An open of a recording that is
 * unchanged since (the same file, size, modification and status change times) takes its index
 * from there, with no pass over the data. An entry is never trusted: its checksum, its fields
 * against the file's size, and the file's first and last blocks decoded again are checked before
 * use; a stale, corrupt, foreign or cut one is ignored, the recording indexed and the entry
 * written anew. Recordings under 1 MiB, and ones modified in the 2 seconds before the open, are
 * indexed each time. A folder that cannot be made, read or written costs only speed: no call
 * fails for it and nothing is said. */
/* The bound: after an entry is written, the least recently used entries (by their modification
 * time, which each use renews) are removed until all the entries take at most the limit's bytes;
 * an entry larger than the limit is not written. Only the cache's own files are removed: entries
 * (NAME.ttindex), and their temporaries once an hour old. */
/* Sets, for the whole process and the opens that start after it, the folder (null: the default
 * above; "": no cache) and the limit (0: the default, 256 MiB). */
TT_API tt_status tt_set_cache(const char* folder, uint64_t limit);

/* Releases the handle; a null one is ignored. */
TT_API tt_status tt_close(tt_recording* recording);

/* The facts of --info for the whole recording. */
typedef struct tt_facts {
    uint64_t bytes, words;
    int32_t odd_byte; /* 1 when the last byte belongs to no word */
    uint64_t samples;
    uint64_t offset_a, offset_b, scale_a, scale_b; /* control records by kind */
    uint64_t skipped;                              /* records of other kinds */
    uint64_t cut_short;                            /* 1 when the data ended inside a record */
} tt_facts;
TT_API tt_status tt_get_facts(const tt_recording* recording, tt_facts* facts);
TT_API tt_status tt_sample_count(const tt_recording* recording, uint64_t* samples);

/* The raw samples of [from, from + count) of channel A, B or both (A, B interleaved) into
 * buffer, which holds capacity bytes. */
TT_API tt_status tt_read_samples(const tt_recording* recording, uint64_t from, uint64_t count,
                                 tt_channel channel, uint8_t* buffer, uint64_t capacity);
/* The same in millivolts, each the double nearest to the text the converter writes (equal bit
 * for bit to -t npy -f mv); capacity counts doubles. */
TT_API tt_status tt_read_millivolts(const tt_recording* recording, uint64_t from, uint64_t count,
                                    tt_channel channel, double* buffer, uint64_t capacity);

/* One entry of a channel's calibration table: from sample on, a raw sample s stands for
 * (s - offset) * scale_mv millivolts (scale_mv is the record's value / 32, held exactly). */
typedef struct tt_calibration {
    uint64_t sample;
    int32_t offset;
    double scale_mv;
} tt_calibration;
/* The entries of channel A or B: the calibration in force at sample 0 (the defaults unless a
 * record came first), then one at each sample whose calibration differs from the one before. */
TT_API tt_status tt_calibration_count(const tt_recording* recording, tt_channel channel,
                                      uint64_t* count);
TT_API tt_status tt_get_calibrations(const tt_recording* recording, tt_channel channel,
                                     uint64_t first, uint64_t count, tt_calibration* entries);

/* The least and greatest value of each of columns equal shares of [from, from + count): column
 * c takes the samples from + floor(c * count / columns) <= i < from + floor((c + 1) * count /
 * columns), each value in the calibration in force at its sample. For channel both, A and B
 * alternate per column. A column with no sample (count < columns) gets NaN in both. minimum and
 * maximum hold capacity doubles each. */
TT_API tt_status tt_envelope(const tt_recording* recording, uint64_t from, uint64_t count,
                             uint32_t columns, tt_channel channel, tt_unit unit, double* minimum,
                             double* maximum, uint64_t capacity);

/* Writes [from, from + count) to path byte for byte as
 *   tracetext-cli [options] --from=FROM --to=FROM+COUNT -o PATH RECORDING
 * would, through the same output modules. type is "text", "csv", "npy", "wav" or "svg", as
 * -t takes it; null: the type of path's extension, else text. options is a null-terminated list
 * (or null) of the converter's options, one command-line word each: "--rate=44100", "--header",
 * "-f", "samples", "-fsamples"; long names may be shortened as on the command line.
 * - What the converter refuses is TT_ERROR_ARGUMENT with its message ("invalid format 'x'",
 *   "a WAV file of two channels needs --rate=HZ, ..."), and so are the options that make no
 *   sense for one file written from an open recording: --info, -o, -O, --from, --to, --split
 *   (export each part's range on its own), -n, -j, -q, --help, --version, -t when type is given,
 *   and any operand. A path that is the recording itself, by any name or link, is
 *   TT_ERROR_ARGUMENT ("Unable to create PATH: it is the input RECORDING"); so is standard
 *   output ("-").
 * - The file is written under a temporary name beside path and takes its name only once whole:
 *   on any failure or cancel, path keeps what it held and nothing is left beside it. A file that
 *   cannot be created, written or renamed is TT_ERROR_WRITE ("Unable to create PATH (reason)");
 *   a read of the recording that fails is TT_ERROR_READ.
 * - progress (may be null) is told the bytes read of those the range's blocks take (from the
 *   block of 8192 samples where from lies to the end of the one with the last sample): first
 *   (0, total), then as blocks are read, last (total, total). A nonzero return cancels:
 *   TT_ERROR_CANCELLED, nothing written. */
TT_API tt_status tt_export(const tt_recording* recording, const char* path, const char* type,
                           uint64_t from, uint64_t count, const char* const* options,
                           tt_progress progress, void* context);

#ifdef __cplusplus
}
#endif

#endif
