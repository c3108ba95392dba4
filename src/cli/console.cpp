#include "cli/console.h"

#include <cstdio>

namespace tracetext {

void TConsole::Line(const std::string& Text) {
    std::lock_guard<std::mutex> Lock(FLock);
    Clear();
    std::string Shown;
    for (char C : Text)
        if (C != '\r') Shown += C == '\n' ? ' ' : C;
    std::fprintf(stderr, "%s: %s\n", Program, Shown.c_str());
    Draw();
}

void TConsole::Started(const std::string& Input) {
    std::lock_guard<std::mutex> Lock(FLock);
    FCurrent.push_back({Input, 0});
    Draw();
}

void TConsole::Progress(const std::string& Input, int Percent) {
    std::lock_guard<std::mutex> Lock(FLock);
    for (auto& C : FCurrent)
        if (C.first == Input && C.second != Percent) {
            C.second = Percent;
            Draw();
        }
}

void TConsole::Finished(const std::string& Input) {
    std::lock_guard<std::mutex> Lock(FLock);
    ++FDone;
    for (auto C = FCurrent.begin(); C != FCurrent.end(); ++C)
        if (C->first == Input) {
            FCurrent.erase(C);
            break;
        }
    Draw();
}

void TConsole::End() {
    std::lock_guard<std::mutex> Lock(FLock);
    Clear();
}

void TConsole::Clear() {
    if (FShown) std::fputs("\r\033[K", stderr);
    FShown = false;
}

void TConsole::Draw() {
    if (!FStatusLine) return;
    std::string Text = "\r";
    Text.append(Program).append(": ").append(std::to_string(FDone));
    Text.append("/").append(std::to_string(FTotal)).append(" done");
    for (const auto& [Input, Percent] : FCurrent)
        Text.append(", ").append(Input).append(" ").append(std::to_string(Percent)).append("%");
    Text += "\033[K";
    std::fputs(Text.c_str(), stderr);
    std::fflush(stderr);
    FShown = true;
}

} // namespace tracetext
