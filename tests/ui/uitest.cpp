#include "ui/uitest.h"

#include "settings/regfile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <cstdio>

namespace tracetext::test {

TModalCloser::TModalCloser() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (Box == nullptr || !Box->isVisible()) return;
        TBoxSeen Seen{Box->windowTitle().toStdString(), Box->icon(), Box->text().toStdString()};
        Boxes.push_back(Seen);
        if (OnBox) OnBox(Seen);
        // Enter presses "OK", as the user would.
        QTest::keyClick(Box, Qt::Key_Return);
    });
    FTimer.start(5);
}

void AtNextEvent(std::function<void()> Action) {
    QTimer::singleShot(0, std::move(Action));
}

std::unique_ptr<TMainForm> NewWindow() {
    std::remove(SettingsFileName().c_str());
    auto Form = std::make_unique<TMainForm>();
    Form->show();
    return Form;
}

} // namespace tracetext::test
