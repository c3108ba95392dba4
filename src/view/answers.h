#pragma once

#include "engine/sampletime.h"
#include "view/query.h"

#include <tracetext.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tracetext::view {

// What the server sends for a request: a status with a body in memory, or a file made for it.
struct TReply {
    unsigned Status = 200;
    std::string Type = "text/plain; charset=utf-8";
    std::string Body;
    std::filesystem::path File; // sent as the body, then removed
    std::string Download;       // the name a browser saves the body as
    std::string Location;       // where a redirect points
};

// The bounds of what a request may ask for.
inline constexpr std::uint32_t MaxColumns = 16384;
inline constexpr std::uint64_t MaxMarks = 1000;

// The envelopes answered last, at most MostBytes of them, for the views a page comes back to
// (the whole recording, the view before a step).
class TEnvelopeCache {
public:
    static constexpr std::size_t MostBytes = 8 << 20;
    std::optional<std::string> Find(const std::string& Key);
    void Keep(const std::string& Key, const std::string& Body);

private:
    std::mutex FLock;
    std::list<std::pair<std::string, std::string>> FEntries; // the most recent first
    std::size_t FBytes = 0;
};

// The answers about one open recording: its facts, envelopes, the texts at a sample, the
// calibration changes, a range's statistics and exports, and the page's own files. Each answer
// checks its parameters and is safe to give on several threads at once.
class TViewer {
public:
    TViewer(const tt_recording* Recording, std::string Name, std::string RateText,
            std::filesystem::path Scratch);

    // Whether the work of Path may read a large part of the recording: such requests are queued
    // for a few workers of their own, so that they do not hold up the others.
    static bool Slow(std::string_view Path);
    // The answer for Path (what follows the token) with its query text.
    TReply Answer(std::string_view Path, std::string_view QueryText) const;
    // Makes the long answers under way give up, for the program's end.
    void Stop() { FStopping = true; }

private:
    TReply Info(const TQuery& Q) const;
    TReply Envelope(const TQuery& Q) const;
    TReply Readout(const TQuery& Q) const;
    TReply Calibrations(const TQuery& Q) const;
    TReply Statistics(const TQuery& Q) const;
    TReply Export(const TQuery& Q) const;

    const tt_recording* FRecording;
    std::string FName;
    std::string FRateText;
    std::optional<TSampleTime> FRate;
    std::uint64_t FSamples = 0;
    std::filesystem::path FScratch;
    mutable std::atomic<std::uint64_t> FExports{0};
    mutable std::atomic<bool> FStopping{false};
    mutable TEnvelopeCache FEnvelopes;
};

// A reply of Status with a short plain text.
TReply Refusal(unsigned Status, const std::string& Why);

} // namespace tracetext::view
