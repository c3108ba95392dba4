// The program's entry: the application object, the main window, the event loop.
#include "engine/locale.h"
#include "ui/main.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* Program = "tracetext";

constexpr const char* UsageLine = "Usage: tracetext [FILE]\n";

constexpr const char* HelpText =
    "Usage: tracetext [FILE]\n"
    "Open the converter's window, with FILE, if given, as the input file.\n"
    "\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the version and exit\n";

struct TStart {
    std::optional<int> ExitStatus; // set when the program ends before any window opens
    std::optional<std::string> InputFile;
};

TStart ParseArguments(const std::vector<std::string>& Arguments) {
    TStart Start;
    bool Options = true;
    for (const std::string& Argument : Arguments) {
        const char* A = Argument.c_str();
        if (Options && std::strcmp(A, "--") == 0) {
            Options = false;
        } else if (Options && (std::strcmp(A, "-h") == 0 || std::strcmp(A, "--help") == 0)) {
            std::fputs(HelpText, stdout);
            Start.ExitStatus = 0;
            return Start;
        } else if (Options && (std::strcmp(A, "-V") == 0 || std::strcmp(A, "--version") == 0)) {
            std::printf("%s %s\n", Program, TRACETEXT_VERSION);
            Start.ExitStatus = 0;
            return Start;
        } else if (Options && A[0] == '-' && A[1] != '\0') {
            std::fprintf(stderr, "%s: unknown option '%s'; %s", Program, A, UsageLine);
            Start.ExitStatus = 2;
            return Start;
        } else if (Start.InputFile) {
            std::fprintf(stderr, "%s: more than one FILE; %s", Program, UsageLine);
            Start.ExitStatus = 2;
            return Start;
        } else {
            Start.InputFile = A;
        }
    }
    return Start;
}

std::u8string AsUtf8(const std::string& Text) {
    return std::u8string(Text.begin(), Text.end());
}

// The name as the input box would hold it after browsing: absolute, so that the remembered
// name still means the same file when the program starts elsewhere.
std::string AbsoluteName(const std::string& Name) {
    std::error_code Error;
    const std::filesystem::path Path =
        std::filesystem::absolute(std::filesystem::path(AsUtf8(Name)), Error);
    if (Error) return Name;
    const std::u8string Text = Path.lexically_normal().u8string();
    return std::string(Text.begin(), Text.end());
}

} // namespace

int main(int argc, char** argv) {
    const TStart Start = ParseArguments(tracetext::ProgramArguments(argc, argv));
    if (Start.ExitStatus) return *Start.ExitStatus;
#ifdef SIGXFSZ
    // Past a file size limit a write fails with EFBIG and is reported, instead of the signal
    // ending the program mid-run.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The toolkit gets no arguments of ours: a file name is never taken for one of its options.
    int ToolkitArgC = 1;
    char* ToolkitArgV[] = {argv[0], nullptr};
    tracetext::TApplication Application(ToolkitArgC, ToolkitArgV);
    tracetext::LoadDecimalSeparatorFromLocale();
    Application.OnLocaleChange = tracetext::LoadDecimalSeparatorFromLocale;
    tracetext::MainForm = new tracetext::TMainForm;
    Application.MainForm = tracetext::MainForm;
    // After the settings load, so that the file asked for wins over the remembered one.
    if (Start.InputFile) tracetext::MainForm->Edit1->SetText(AbsoluteName(*Start.InputFile));
    tracetext::MainForm->Show();
    const int Result = Application.Run();
    // Destroying the window saves the settings.
    Application.MainForm = nullptr;
    delete tracetext::MainForm;
    tracetext::MainForm = nullptr;
    return Result;
}
