#pragma once

#include "ui/main.h"
#include "ui/qtcontrols.h"

#include <QList>
#include <QMessageBox>
#include <QPoint>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tracetext::test {

struct TBoxSeen {
    std::string Title;
    QMessageBox::Icon Icon;
    std::string Text;
};

// Closes every modal message box that opens while it lives, recording what each showed.
class TModalCloser {
public:
    TModalCloser();
    std::vector<TBoxSeen> Boxes;
    // Runs while a box is still open, before it is closed with its "OK" button.
    std::function<void(const TBoxSeen&)> OnBox;

private:
    QTimer FTimer;
};

// Runs Action at the first chance the event loop gets, e.g. inside a progress report.
void AtNextEvent(std::function<void()> Action);

// Drags Urls over the window from outside, as a file manager does, and drops them at Pos, a
// point of its client area; the toolkit picks the control there. True when the drop was taken.
bool DropOnWindow(TMainForm& Form, QPoint Pos, const QList<QUrl>& Urls);

// A window as on a first start.
std::unique_ptr<TMainForm> NewWindow();

} // namespace tracetext::test
