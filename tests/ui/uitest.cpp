#include "uitest.h"

#include "settings/filestore.h"
#include "settings/storeplace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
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

bool DropOnWindow(TMainForm& Form, QPoint Pos, const QList<QUrl>& Urls) {
    QMimeData Data;
    Data.setUrls(Urls);
    // File managers offer the names as plain text too, which an edit box would take itself.
    QStringList Names;
    for (const QUrl& Url : Urls)
        Names << Url.toString();
    Data.setText(Names.join('\n'));
    // Sent to the window itself, so that the drag goes to the control under Pos and up from it.
    QWindow* Window = Native(&Form)->windowHandle();
    QDragEnterEvent Enter(Pos, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Window, &Enter);
    if (!Enter.isAccepted()) {
        QDragLeaveEvent Leave;
        QCoreApplication::sendEvent(Window, &Leave);
        return false;
    }
    QDropEvent Drop(Pos, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Window, &Drop);
    return Drop.isAccepted();
}

std::unique_ptr<TMainForm> NewWindow() {
    std::remove(SettingsFileName().c_str());
    auto Form = std::make_unique<TMainForm>();
    Form->Show();
    return Form;
}

} // namespace tracetext::test
