// Times a conversion through the window (128-byte blocks, the gauge and the message pump)
// against the same conversion with the engine alone: window_bench INPUT OUTPUT
#include "engine/decoder.h"
#include "ui/main.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace tracetext;

namespace {

double EngineAlone(const char* Input, const char* Output) {
    const auto Start = std::chrono::steady_clock::now();
    TBufferedFile Reader;
    Reader.FOnProgress = [](TBufferedFile*, std::int32_t) {};
    Reader.Open(Input);
    TLineWriter Writer;
    Writer.CreateOutput(Output);
    Writer.ApplyLineOptions(1, 2, 0, 1);
    const bool Stop = false;
    DecodeAll(Reader, Writer, Stop);
    Writer.CloseOutput();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double ThroughTheWindow(TMainForm& Form) {
    // The outcome box is closed as soon as it shows; its time is not the conversion's.
    std::chrono::steady_clock::time_point End;
    QTimer Closer;
    QObject::connect(&Closer, &QTimer::timeout, [&] {
        if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            End = std::chrono::steady_clock::now();
            Box->accept();
        }
    });
    Closer.start(0);
    const auto Start = std::chrono::steady_clock::now();
    Form.Button3->Click();
    return std::chrono::duration<double>(End - Start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_bench INPUT OUTPUT\n");
        return 2;
    }
    // A store of its own, so the user's remembered choices stay as they are.
    char Config[] = "/tmp/tracetext-bench-XXXXXX";
    if (::mkdtemp(Config) == nullptr) return 1;
    ::setenv("XDG_CONFIG_HOME", Config, 1);
    TApplication Application(argc, argv);
    TMainForm Form;
    Form.Show();
    Form.CheckBox1->SetChecked(false);
    Form.Edit1->SetText(argv[1]);
    Form.Edit2->SetText(argv[2]);
    Form.ComboBox1->SetItemIndex(1);
    Form.ComboBox2->SetItemIndex(2);
    Form.ComboBox3->SetItemIndex(0);
    Form.ComboBox4->SetItemIndex(1);
    double Engine[5], Window[5];
    for (int I = 0; I < 5; ++I) {
        Engine[I] = EngineAlone(argv[1], argv[2]);
        Window[I] = ThroughTheWindow(Form);
    }
    std::sort(Engine, Engine + 5);
    std::sort(Window, Window + 5);
    std::printf("engine alone (128-byte blocks): %.3fs, through the window: %.3fs, cost %+.1f%%\n",
                Engine[2], Window[2], (Window[2] / Engine[2] - 1) * 100);
    return 0;
}
