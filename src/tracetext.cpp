// The program's entry: the application object, the main window, the event loop.
#include "engine/locale.h"
#include "ui/main.h"

#include "tracetext.xpm"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <csignal>

int main(int argc, char** argv) {
    // Past a file size limit a write fails with EFBIG and is reported, instead of the signal
    // ending the program mid-run.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication Application(argc, argv);
    tracetext::LoadDecimalSeparatorFromLocale();
    Application.setWindowIcon(QIcon(QPixmap(tracetext_xpm)));
    tracetext::MainForm = new tracetext::TMainForm;
    tracetext::MainForm->show();
    const int Result = Application.exec();
    // Destroying the window saves the settings.
    delete tracetext::MainForm;
    tracetext::MainForm = nullptr;
    return Result;
}
