#pragma once

// The cache of indexes: one entry a recording, in a folder of the user's, so that a recording
// opened again unchanged needs no pass over its data. An entry is never trusted: it names the
// file's identity, size and times, and every field is checked against the file before use.

#include "files/filenames.h"
#include "library/recording.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tracetext {

// Where the cache lives and how many bytes its entries may take in all; no folder: no cache.
struct TCachePlace {
    std::string Folder;
    std::uint64_t Limit = 0;
};

inline constexpr std::uint64_t DefaultCacheLimit = 256ULL << 20;
// Smaller recordings are indexed each time: their pass is about as quick as reading an entry.
inline constexpr std::uint64_t SmallestCached = 1ULL << 20;
// A recording modified this recently is not cached: a change within its clock's resolution could
// leave its modification time as it was.
inline constexpr long long SettledNanoseconds = 2'000'000'000LL;
// A temporary this old was left by a writer that died.
inline constexpr long long AbandonedNanoseconds = 3'600'000'000'000LL;

// The process's cache: Folder null for the default (UserCacheFolder()/tracetext), "" for none;
// Limit 0 for DefaultCacheLimit. CachePlace gives it resolved.
void SetCachePlace(const char* Folder, std::uint64_t Limit);
TCachePlace CachePlace();

// What the one pass makes and an entry keeps; the summaries above the blocks derive from it.
struct TIndexParts {
    TLibraryFacts Facts;
    std::vector<TBlockSummary> Blocks;
    std::uint64_t TableEntries[2] = {1, 1};
};

// The entry of the index of the recording in state Recording.
std::string EncodeIndex(const TFileState& Recording, const TLibraryFacts& Facts,
                        const std::vector<TBlockSummary>& Blocks,
                        const std::uint64_t (&TableEntries)[2]);
// The index an entry holds, only when the entry is whole, is of this recording in this state
// and each of its fields can be one of this recording's.
bool DecodeIndex(const std::string& Entry, const TFileState& Recording, TIndexParts& Index);

// The file of the entry of the file whose key is Key.
std::string EntryName(const std::string& Folder, const std::string& Key);
// Reads and checks the recording's entry, and marks it used; false for none that fits.
bool LoadIndex(const TCachePlace& Place, const TFileState& Recording, TIndexParts& Index);
// Writes Entry under a temporary name renamed over the recording's entry, then removes the
// least recently used entries until the rest fit the limit. Nothing that fails is said.
void StoreIndex(const TCachePlace& Place, const TFileState& Recording, const std::string& Entry);

} // namespace tracetext
