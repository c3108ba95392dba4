// One handle read from eight threads at once: every slice, envelope, table entry and fact each
// thread gets equals what one thread alone got, each thread's failures give its own message,
// and other handles opened and closed meanwhile disturb nothing. Built under ThreadSanitizer in
// CI. Only <tracetext.h> and the shared library are used.
// Usage: threads_test (in a folder it may write its recording to)
#include <tracetext.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* Name = "threads.rmd";
constexpr const char* CutName = "threads-cut.rmd"; // cut shorter after it is opened
constexpr int Threads = 8;

// Data words among offset and scale records, about 40 blocks of samples.
void WriteRecording(const char* File) {
    std::mt19937 Random(7);
    std::vector<std::uint16_t> Words;
    for (std::uint32_t I = 0; I < 330000; ++I) {
        if (Random() % 500 == 0) {
            const auto Channel = static_cast<std::uint16_t>(Random() % 2);
            const auto K = static_cast<std::uint32_t>(Random());
            Words.insert(Words.end(), {0, 6, static_cast<std::uint16_t>(2 + Channel), 0,
                                       static_cast<std::uint16_t>(Random()), 0});
            Words.insert(Words.end(), {0, 5, static_cast<std::uint16_t>(11 + Channel),
                                       static_cast<std::uint16_t>(K & 0xFFFF),
                                       static_cast<std::uint16_t>(K >> 16)});
        }
        Words.push_back(static_cast<std::uint16_t>((1 + Random() % 255) | (Random() % 256) << 8));
    }
    std::FILE* F = std::fopen(File, "wb");
    if (F == nullptr || std::fwrite(Words.data(), 2, Words.size(), F) != Words.size() ||
        std::fclose(F) != 0) {
        std::fprintf(stderr, "cannot write %s\n", File);
        std::exit(1);
    }
}

// One piece of work and its answer, as the bytes of what it wrote.
struct TJob {
    int Kind; // 0 samples, 1 millivolts, 2 envelope, 3 table entries, 4 facts
    std::uint64_t From, Count;
    std::uint32_t Columns;
    tt_channel Channel;
    tt_unit Unit;
    std::string Answer;
};

std::string Run(const tt_recording* R, const TJob& J) {
    const std::uint64_t Values = J.Channel == TT_CHANNEL_BOTH ? 2 * J.Count : J.Count;
    tt_status Status = TT_OK;
    std::string Out;
    if (J.Kind == 0) {
        std::vector<std::uint8_t> B(Values);
        Status = tt_read_samples(R, J.From, J.Count, J.Channel, B.data(), Values);
        Out.assign(reinterpret_cast<const char*>(B.data()), B.size());
    } else if (J.Kind == 1) {
        std::vector<double> B(Values);
        Status = tt_read_millivolts(R, J.From, J.Count, J.Channel, B.data(), Values);
        Out.assign(reinterpret_cast<const char*>(B.data()), B.size() * sizeof(double));
    } else if (J.Kind == 2) {
        const std::uint64_t Room = J.Columns * (J.Channel == TT_CHANNEL_BOTH ? 2u : 1u);
        std::vector<double> Low(Room), High(Room);
        Status = tt_envelope(R, J.From, J.Count, J.Columns, J.Channel, J.Unit, Low.data(),
                             High.data(), Room);
        Out.assign(reinterpret_cast<const char*>(Low.data()), Room * sizeof(double));
        Out.append(reinterpret_cast<const char*>(High.data()), Room * sizeof(double));
    } else if (J.Kind == 3) {
        std::vector<tt_calibration> E(J.Count);
        Status = tt_get_calibrations(R, J.Channel, J.From, J.Count, E.data());
        for (const tt_calibration& C : E)
            Out += std::to_string(C.sample) + " " + std::to_string(C.offset) + " " +
                   std::to_string(C.scale_mv) + "\n";
    } else {
        tt_facts F{};
        Status = tt_get_facts(R, &F);
        Out.assign(reinterpret_cast<const char*>(&F), sizeof F);
    }
    return Status == TT_OK ? Out : "status " + std::to_string(Status) + ": " + tt_last_error();
}

std::vector<TJob> MakeJobs(const tt_recording* R) {
    std::uint64_t Samples = 0, EntriesA = 0, EntriesB = 0;
    tt_sample_count(R, &Samples);
    tt_calibration_count(R, TT_CHANNEL_A, &EntriesA);
    tt_calibration_count(R, TT_CHANNEL_B, &EntriesB);
    std::mt19937_64 Random(11);
    std::vector<TJob> Jobs;
    const tt_channel Channels[] = {TT_CHANNEL_A, TT_CHANNEL_B, TT_CHANNEL_BOTH};
    for (int I = 0; I < 120; ++I) {
        TJob J{};
        J.Kind = I % 5;
        J.Channel = Channels[Random() % 3];
        J.Unit = Random() % 2 == 0 ? TT_UNIT_SAMPLES : TT_UNIT_MILLIVOLTS;
        J.From = Random() % Samples;
        J.Count = Random() % (Samples - J.From) % (J.Kind == 2 ? Samples : 30000);
        J.Columns = static_cast<std::uint32_t>(1 + Random() % 300);
        if (J.Kind == 3) {
            J.Channel = J.Channel == TT_CHANNEL_BOTH ? TT_CHANNEL_A : J.Channel;
            const std::uint64_t Entries = J.Channel == TT_CHANNEL_A ? EntriesA : EntriesB;
            J.From = Random() % Entries;
            J.Count = 1 + Random() % (Entries - J.From);
        }
        J.Answer = Run(R, J);
        Jobs.push_back(J);
    }
    return Jobs;
}

std::atomic<int> Failures{0};

void Fail(const std::string& What) {
    if (++Failures <= 20) std::fprintf(stderr, "%s\n", What.c_str());
}

// Every job, in an order of the thread's own, several times; and failures of the thread's own
// between them, a range past the end whose message must name its own numbers and a read of
// samples the cut recording no longer holds.
void Reader(const tt_recording* R, const tt_recording* Cut, const std::vector<TJob>& Jobs,
            int Thread) {
    std::mt19937 Random(static_cast<unsigned>(Thread));
    std::vector<std::size_t> Order(Jobs.size());
    for (std::size_t I = 0; I < Order.size(); ++I)
        Order[I] = I;
    std::uint8_t B[4];
    for (int Round = 0; Round < 3; ++Round) {
        std::shuffle(Order.begin(), Order.end(), Random);
        for (std::size_t K : Order) {
            if (Run(R, Jobs[K]) != Jobs[K].Answer)
                Fail("thread " + std::to_string(Thread) + ": job " + std::to_string(K) +
                     " answered otherwise than alone");
            const std::uint64_t Past = 1000000000ULL + static_cast<std::uint64_t>(Thread);
            if (tt_read_samples(R, Past, 1, TT_CHANNEL_A, B, 4) != TT_ERROR_RANGE ||
                std::strstr(tt_last_error(), std::to_string(Past).c_str()) == nullptr)
                Fail("thread " + std::to_string(Thread) +
                     ": another thread's message: " + tt_last_error());
            if (tt_read_samples(Cut, 300000, 1, TT_CHANNEL_A, B, 4) != TT_ERROR_READ ||
                std::strncmp(tt_last_error(), CutName, std::strlen(CutName)) != 0)
                Fail("thread " + std::to_string(Thread) + ": the cut recording read");
        }
    }
}

// Opens and closes other handles of the same recording while the readers run, and reads
// through each.
void OpenAndClose(const std::atomic<bool>& Stop) {
    while (!Stop) {
        tt_recording* R = nullptr;
        std::uint64_t Samples = 0;
        if (tt_open(Name, nullptr, nullptr, &R) != TT_OK || tt_sample_count(R, &Samples) != TT_OK ||
            Samples == 0 || tt_close(R) != TT_OK)
            Fail(std::string("open and close: ") + tt_last_error());
        if (tt_sample_count(R, &Samples) != TT_ERROR_HANDLE) Fail("a closed handle was read");
    }
}

} // namespace

int main() {
    WriteRecording(Name);
    WriteRecording(CutName);
    tt_recording* R = nullptr;
    tt_recording* Cut = nullptr;
    if (tt_open(Name, nullptr, nullptr, &R) != TT_OK ||
        tt_open(CutName, nullptr, nullptr, &Cut) != TT_OK) {
        std::fprintf(stderr, "%s\n", tt_last_error());
        return 1;
    }
    if (std::FILE* F = std::fopen(CutName, "wb")) std::fclose(F);
    const std::vector<TJob> Jobs = MakeJobs(R);
    for (const TJob& J : Jobs)
        if (J.Answer.compare(0, 7, "status ") == 0) Fail("alone: " + J.Answer);
    std::atomic<bool> Stop{false};
    std::thread Other(OpenAndClose, std::cref(Stop));
    std::vector<std::thread> Readers;
    for (int T = 0; T < Threads; ++T)
        Readers.emplace_back(Reader, R, Cut, std::cref(Jobs), T);
    for (std::thread& T : Readers)
        T.join();
    Stop = true;
    Other.join();
    tt_close(R);
    tt_close(Cut);
    if (Failures != 0) {
        std::fprintf(stderr, "%d checks failed\n", Failures.load());
        return 1;
    }
    std::printf("threads: %d threads, %zu jobs each three times, as one thread alone\n", Threads,
                Jobs.size());
    return 0;
}
