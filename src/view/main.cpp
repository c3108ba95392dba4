/*
 * Parses the command line into TArguments and then serves one recording. Serving opens the
 * recording and makes a scratch folder, builds a viewer and a server on it, prints the address,
 * may open a browser, and blocks in the server's run. The exit status is 0 for help, version or a
 * cancelled choice, 2 for a usage error, and 1 for a failure to open or serve.
 */
#include "engine/sampletime.h"
#include "view/answers.h"
#include "view/query.h"
#include "view/server.h"
#include "view/system.h"

#include <tracetext.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "textcode/utf16.h"
#endif

namespace tracetext::view {

namespace {

constexpr const char* Program = "tracetext-view";

constexpr const char* Help =
    "Usage: tracetext-view [OPTION]... FILE\n"
    "Show a roll mode data file (.rmd) in the browser: both channels from the whole\n"
    "recording down to single samples, with a readout, selections and exports.\n"
    "\n"
    "      --rate=HZ        time in seconds at HZ samples a second (e.g. 44100, 2.5M)\n"
    "      --port=N         listen on port N of 127.0.0.1 and ::1 (default: any free)\n"
    "      --idle=SECONDS   end once no page has been open for SECONDS, default 60;\n"
    "                       0: only Ctrl+C ends it\n"
    "      --no-browser     print the address only, open no browser\n"
#ifdef _WIN32
    "      --choose         with no FILE, pick one in the file dialog\n"
#endif
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "The page is served on the loopback interface only, at an address with a random\n"
    "token that this program prints. Keys: wheel or +/- zoom, drag or arrows pan,\n"
    "Home or a double click shows the whole, shift-drag selects.\n";

struct TArguments {
    std::string File, Rate;
    TServerSettings Server;
    bool Browser = true;
    bool Choose = false;
};

// Returns 2 so that Parse can hand the result straight back as the exit status.
int UsageError(const std::string& What) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", Program, What.c_str(),
                 Program);
    return 2;
}

// The arguments, or the status to end with.
std::optional<int> Parse(const std::vector<std::string>& Arguments, TArguments& Out) {
    std::vector<std::string> Files;
    bool OptionsDone = false;
    for (const std::string& A : Arguments) {
        const std::size_t Equals = A.find('=');
        const std::string Name = A.substr(0, Equals);
        const std::string Value = Equals == std::string::npos ? "" : A.substr(Equals + 1);
        const bool HasValue = Equals != std::string::npos;
        // After "--", and for an empty argument, a lone "-" or anything not starting with '-', the
        // argument counts as a file. Options with values need '=': a bare "--rate" falls through
        // to the unknown-option error. "--port=1=2" splits at the first '=' and yields the value
        // "1=2".
        if (OptionsDone || A.empty() || A[0] != '-' || A == "-") {
            Files.push_back(A);
        } else if (A == "--") {
            OptionsDone = true;
        } else if (A == "-h" || A == "--help") {
            std::fputs(Help, stdout);
            // The status is 1 if writing the text to stdout fails.
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (A == "-V" || A == "--version") {
            std::printf("tracetext-view %s\n", tt_version());
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (A == "--no-browser") {
            Out.Browser = false;
#ifdef _WIN32
        } else if (A == "--choose") {
            Out.Choose = true;
#endif
        } else if (Name == "--rate" && HasValue) {
            if (!TSampleTime::Parse(Value)) return UsageError("invalid rate '" + Value + "'");
            Out.Rate = Value;
        } else if (Name == "--port" && HasValue) {
            const auto Port = ParseNumber(Value, 65535);
            if (!Port) return UsageError("invalid port '" + Value + "': 0 to 65535");
            Out.Server.Port = static_cast<unsigned>(*Port);
        } else if (Name == "--idle" && HasValue) {
            const auto Seconds = ParseNumber(Value, 86400);
            if (!Seconds) return UsageError("invalid --idle '" + Value + "': 0 to 86400 seconds");
            Out.Server.Idle = std::chrono::seconds(*Seconds);
        } else {
            return UsageError("unknown option '" + A + "'");
        }
    }
#ifdef _WIN32
    // From the Start menu: the recording from the file dialog, and nothing to do without one.
    if (Files.empty() && Out.Choose) {
        Files.push_back(ChooseRecording());
        // An empty result from the dialog ends the program with status 0 and no message.
        if (Files.back().empty()) return 0;
    }
#endif
    // Exactly one file is required, whether it came from the arguments or from the dialog.
    if (Files.size() != 1) return UsageError(Files.empty() ? "no FILE" : "one FILE only");
    Out.File = Files[0];
    return std::nullopt;
}

// The scratch folder goes with the program, whatever it held.
struct TScratch {
    std::filesystem::path Folder = MakeScratchFolder();
    ~TScratch() {
        // An error_code is used so the destructor never throws, and a failed removal is ignored.
        std::error_code Ignored;
        std::filesystem::remove_all(Folder, Ignored);
    }
};

int Serve(const TArguments& A) {
    tt_recording* Recording = nullptr;
    // If opening fails, the program ends with status 1 before any scratch folder or server exists.
    if (tt_open(A.File.c_str(), nullptr, nullptr, &Recording) != TT_OK) {
        std::fprintf(stderr, "%s: %s\n", Program, tt_last_error());
        return 1;
    }
    int Status = 0;
    try {
        // Declared first in the try block, so it is destroyed last, after the server and viewer
        // are gone and before the recording is closed.
        const TScratch Scratch;
        // The file is read as UTF-8, and only its last component is kept. The cast turns the
        // characters of u8string, which may be char8_t, back into char.
        const std::string Name = reinterpret_cast<const char*>(
            std::filesystem::u8path(A.File).filename().u8string().c_str());
        TViewer Viewer(Recording, Name, A.Rate, Scratch.Folder);
        TServer Server(Viewer, RandomToken(), A.Server);
        std::printf("%s: %s at %s\n(Ctrl+C ends it)\n", Program, Name.c_str(),
                    Server.Address().c_str());
        std::fflush(stdout);
        std::string Why;
        // A failure to open a browser is only reported, and serving goes on.
        if (A.Browser && !OpenBrowser(Server.Address(), Why))
            std::fprintf(stderr, "%s: no browser opened (%s): open the address above\n", Program,
                         Why.c_str());
        // Run blocks until the server ends, and the text it returns is printed as the reason.
        std::printf("%s: %s\n", Program, Server.Run().c_str());
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s: %s\n", Program, E.what());
        Status = 1;
    }
    // Reached on both the normal path and the exception path, so the recording is always closed.
    tt_close(Recording);
    return Status;
}

} // namespace

int Main(const std::vector<std::string>& Arguments) {
    TArguments A;
    if (const auto Status = Parse(Arguments, A)) return *Status;
    return Serve(A);
}

} // namespace tracetext::view

#ifdef _WIN32
// The arguments in UTF-8, whatever the code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> Arguments;
    // Starts at 1 to skip the program name, and converts each wide argument to UTF-8 so that Parse
    // and tt_open see the same encoding on every platform.
    for (int I = 1; I < argc; ++I)
        Arguments.push_back(tracetext::Narrow(argv[I]));
    return tracetext::view::Main(Arguments);
}
#else
int main(int argc, char** argv) {
    // The vector is built from argv + 1 so that the program name is left out.
    return tracetext::view::Main(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
