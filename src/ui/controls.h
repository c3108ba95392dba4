#pragma once

// A thin layer over Qt widgets giving each control the behaviour the window relies on.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QMimeData;

namespace tracetext {

// Every handler takes its sender, as the window's handlers do.
using TNotifyEvent = std::function<void(QObject* Sender)>;

// Position and size of a control, in pixels of the parent's client area.
struct TBounds {
    int Left, Top, Width, Height;
};

void SetBounds(QWidget* Control, const TBounds& Bounds);

// What a form does with a close request; anything but None lets it close.
enum class TCloseAction { None, Hide, Free, Minimize };

// A top-level window of fixed size. Closing the application's main form ends the program:
// the message loop returns once the handler under way, if any, has returned to it.
class TForm : public QWidget {
public:
    explicit TForm(QWidget* Parent = nullptr);
    // Runs on a close request; setting Action to None refuses it.
    std::function<void(QObject* Sender, TCloseAction& Action)> OnClose;
    // Runs when local files are dropped on the form while it accepts them; Files is never empty.
    std::function<void(QObject* Sender, const std::vector<std::string>& Files)> OnDropFiles;
    // Whether dropped files are taken; a drag is refused while this is false.
    void SetAcceptFiles(bool Accept) { FAcceptFiles = Accept; }

protected:
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    bool TakesDrop(const QMimeData* Data) const;
    bool FAcceptFiles = false;
};

// The application object: the program's message loop.
class TApplication {
public:
    TApplication(int& ArgC, char** ArgV);
    ~TApplication();
    // The form whose closing ends the program.
    TForm* MainForm = nullptr;
    // Dispatches events until Terminate is called; returns the program's exit status.
    int Run();
    // Ends Run once the handler under way, if any, has returned to the loop.
    void Terminate();
    // The icon of every window of the program, from an XPM image.
    void SetIcon(const char* const* Xpm);
    // Handles every event that is waiting, then returns; never waits for new ones.
    static void ProcessMessages();

private:
    std::unique_ptr<QApplication> FApplication;
    bool FRunning = false;
    bool FTerminated = false;
};

// The one application object, while it exists.
extern TApplication* Application;

// Single-line edit box; OnChange runs on every real change of the text, typed or set.
// Files dropped on it go to its form, not into its text.
class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* Parent);
    std::string Text() const { return text().toStdString(); }
    // Runs OnChange only when Text differs from what the box holds.
    void SetText(const std::string& Text);
    TNotifyEvent OnChange;
};

// Push button; it never acts as the window's default button.
class TButton : public QPushButton {
public:
    TButton(QWidget* Parent, const QString& Caption);
    TNotifyEvent OnClick;
};

// Text label sized to its text.
class TLabel : public QLabel {
public:
    TLabel(QWidget* Parent, const QString& Caption);
};

// Sunken separator line along its top edge.
class TBevel : public QFrame {
public:
    explicit TBevel(QWidget* Parent);

protected:
    void paintEvent(QPaintEvent* Event) override;
};

// Pick-only drop-down list read and set through its item index; -1 means nothing selected.
class TComboBox : public QComboBox {
public:
    TComboBox(QWidget* Parent, const std::vector<QString>& Items);
    int ItemIndex() const { return currentIndex(); }
    // An index outside the list, negative ones included, leaves nothing selected; runs no handler.
    void SetItemIndex(int Index);
};

// Check box; OnClick runs whenever the state changes, by a click or from the program.
class TCheckBox : public QCheckBox {
public:
    TCheckBox(QWidget* Parent, const QString& Caption);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool Checked) { setChecked(Checked); }
    TNotifyEvent OnClick;
};

// Horizontal progress gauge from 0 to 100 showing "N%" in inverse colours over its bar.
class TGauge : public QWidget {
public:
    explicit TGauge(QWidget* Parent);
    int Progress() const { return FProgress; }
    // Clamps to 0..100 and redraws at once, but only when the shown value changes.
    void SetProgress(int Value);
    int PaintCount() const { return FPaintCount; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    int FProgress = 0;
    int FPaintCount = 0;
};

// The standard file dialogs, each with a single filter and the name last chosen in it.
class TFileDialog : public QObject {
public:
    enum class TKind { Open, Save };
    TFileDialog(QWidget* Owner, TKind Kind, QString FilterName, QString FilterPattern);
    // Shows the dialog modally; false when the user cancelled it.
    bool Execute();
    std::string FileName;

    const QString& FilterName() const { return FFilterName; }
    const QString& FilterPattern() const { return FFilterPattern; }

    // When set, Execute asks this instead of showing a dialog (for tests).
    static std::function<bool(TFileDialog& Dialog)> ExecuteHook;

private:
    QWidget* FOwner;
    TKind FKind;
    QString FFilterName, FFilterPattern;
};

class TOpenDialog : public TFileDialog {
public:
    TOpenDialog(QWidget* Owner, QString FilterName, QString FilterPattern)
        : TFileDialog(Owner, TKind::Open, std::move(FilterName), std::move(FilterPattern)) {}
};

class TSaveDialog : public TFileDialog {
public:
    TSaveDialog(QWidget* Owner, QString FilterName, QString FilterPattern)
        : TFileDialog(Owner, TKind::Save, std::move(FilterName), std::move(FilterPattern)) {}
};

enum class TMsgDlgType { Error, Information };

// A modal message box with one "OK" button, titled "Error" or "Information".
// With CloseAtOnce the box is shown and closed again without waiting for the user.
void MessageDlg(QWidget* Owner, const std::string& Text, TMsgDlgType Type,
                bool CloseAtOnce = false);

} // namespace tracetext
