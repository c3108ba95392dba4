#pragma once

// The widgets the window is built from: one interface, implemented once over Qt and once over
// the Win32 controls. Nothing of either platform shows here; Handle() is the platform's own object.

#include <functional>
#include <string>
#include <vector>

namespace tracetext {

class TObject {
public:
    virtual ~TObject() = default;
};

// Every handler takes its sender, as the window's handlers do.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Position and size of a control, in pixels of the form's client area at 96 dots per inch.
struct TBounds {
    int Left, Top, Width, Height;
    bool operator==(const TBounds&) const = default;
};

// What a form does with a close request; anything but None lets it close.
enum class TCloseAction { None, Hide, Free, Minimize };

class TForm;

// Something a form owns: destroyed with the form, or earlier by its own destructor.
class TComponent : public TObject {
public:
    explicit TComponent(TForm* Owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    TForm* Owner() const { return FOwner; }

private:
    TForm* FOwner;
};

// A control on a form.
class TControl : public TComponent {
public:
    ~TControl() override;
    void SetBounds(const TBounds& Bounds);
    bool Enabled() const;
    void SetEnabled(bool Enabled);
    bool Visible() const;
    void Show();
    void Hide();
    void SetFocus();
    void* Handle() const { return FHandle; }

protected:
    explicit TControl(TForm* Owner) : TComponent(Owner) {}
    void* FHandle = nullptr;
};

// A top-level window of fixed size with the window font, centred on the screen when first
// shown. Closing the application's main form ends the program: the message loop returns once
// the handler under way, if any, has returned to it.
class TForm : public TObject {
public:
    TForm();
    // Destroys the components still owned, then the window.
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    void SetCaption(const std::string& Caption);
    void SetClientSize(int Width, int Height);
    // The controls in the order the Tab key visits them.
    void SetTabOrder(const std::vector<TControl*>& Order);
    // The control that has the focus when the form is first shown.
    TControl* ActiveControl = nullptr;
    void Show();
    // Asks the form to close, as the close box does.
    void Close();
    bool Visible() const;
    void* Handle() const { return FHandle; }

    // Runs on a close request; setting Action to None refuses it.
    std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;
    // Runs when local files are dropped on the form while it accepts them; Files is never empty.
    std::function<void(TObject* Sender, const std::vector<std::string>& Files)> OnDropFiles;
    // Whether dropped files are taken; a drag is refused while this is false.
    void SetAcceptFiles(bool Accept);
    bool AcceptsFiles() const { return FAcceptFiles && OnDropFiles != nullptr; }

    // For the platform's side: a close request arrived; true when the form may close.
    bool CloseQuery();

private:
    friend class TComponent;
    // Destroys the components still owned, last made first.
    void DestroyComponents();
    std::vector<TComponent*> FComponents;
    void* FHandle = nullptr;
    bool FAcceptFiles = false;
    bool FShown = false;
};

// The application object: the program's message loop and icon.
class TApplication {
public:
    TApplication(int& ArgC, char** ArgV);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    // The form whose closing ends the program.
    TForm* MainForm = nullptr;
    // Dispatches events until Terminate is called; returns the program's exit status.
    int Run();
    // Ends Run once the handler under way, if any, has returned to the loop.
    void Terminate();
    // Handles every event that is waiting, then returns; never waits for new ones.
    static void ProcessMessages();
    // Runs when the system announces a change of the regional settings, where it does.
    std::function<void()> OnLocaleChange;

private:
    void* FHandle = nullptr;
    bool FRunning = false;
    bool FTerminated = false;
};

// The one application object, while it exists.
extern TApplication* Application;

// The program's arguments after its name, in UTF-8 whatever the platform passes.
std::vector<std::string> ProgramArguments(int ArgC, char** ArgV);

// Single-line edit box; OnChange runs on every real change of the text, typed or set.
// Files dropped on it go to its form, not into its text.
class TEdit : public TControl {
public:
    explicit TEdit(TForm* Owner);
    std::string Text() const;
    // Runs OnChange only when Text differs from what the box holds.
    void SetText(const std::string& Text);
    TNotifyEvent OnChange;
};

// Push button; it never acts as the window's default button.
class TButton : public TControl {
public:
    TButton(TForm* Owner, const std::string& Caption);
    // Presses the button as a click does: OnClick runs if it is enabled.
    void Click();
    TNotifyEvent OnClick;
};

// Text label, one line, left-aligned.
class TLabel : public TControl {
public:
    TLabel(TForm* Owner, const std::string& Caption);
    // Sizes the label to its text, keeping its top-left corner.
    void AdjustSize();
};

// Sunken separator line along its top edge.
class TBevel : public TControl {
public:
    explicit TBevel(TForm* Owner);
};

// Pick-only drop-down list read and set through its item index; -1 means nothing selected.
class TComboBox : public TControl {
public:
    TComboBox(TForm* Owner, const std::vector<std::string>& Items);
    int ItemIndex() const;
    // An index outside the list, negative ones included, leaves nothing selected; runs no handler.
    void SetItemIndex(int Index);
};

// Check box; OnClick runs whenever the state changes, by a click or from the program.
class TCheckBox : public TControl {
public:
    TCheckBox(TForm* Owner, const std::string& Caption);
    bool Checked() const;
    void SetChecked(bool Checked);
    // Toggles the box as a click does.
    void Click();
    TNotifyEvent OnClick;
};

// Horizontal progress gauge from 0 to 100 showing "N%" in inverse colours over its bar.
class TGauge : public TControl {
public:
    explicit TGauge(TForm* Owner);
    int Progress() const { return FProgress; }
    // Clamps to 0..100 and redraws at once, but only when the shown value changes.
    void SetProgress(int Value);
    int PaintCount() const { return FPaintCount; }

    // For the platform's side: the text shown and the count of paints.
    std::string ProgressText() const { return std::to_string(FProgress) + "%"; }
    void Painted() { ++FPaintCount; }

private:
    int FProgress = 0;
    int FPaintCount = 0;
};

// The standard file dialogs, each with a single filter and the name last chosen in it.
class TFileDialog : public TComponent {
public:
    enum class TKind { Open, Save };
    TFileDialog(TForm* Owner, TKind Kind, std::string FilterName, std::string FilterPattern);
    // Shows the dialog modally; false when the user cancelled it.
    bool Execute();
    std::string FileName;

    TKind Kind() const { return FKind; }
    const std::string& FilterName() const { return FFilterName; }
    const std::string& FilterPattern() const { return FFilterPattern; }

    // When set, Execute asks this instead of showing a dialog (for tests).
    static std::function<bool(TFileDialog& Dialog)> ExecuteHook;

private:
    bool ExecuteNative();
    TKind FKind;
    std::string FFilterName, FFilterPattern;
};

class TOpenDialog : public TFileDialog {
public:
    TOpenDialog(TForm* Owner, std::string FilterName, std::string FilterPattern)
        : TFileDialog(Owner, TKind::Open, std::move(FilterName), std::move(FilterPattern)) {}
};

class TSaveDialog : public TFileDialog {
public:
    TSaveDialog(TForm* Owner, std::string FilterName, std::string FilterPattern)
        : TFileDialog(Owner, TKind::Save, std::move(FilterName), std::move(FilterPattern)) {}
};

enum class TMsgDlgType { Error, Information };

// A modal message box with one "OK" button, titled "Error" or "Information".
// With CloseAtOnce the box is shown and closed again without waiting for the user.
void MessageDlg(TForm* Owner, const std::string& Text, TMsgDlgType Type, bool CloseAtOnce = false);

} // namespace tracetext
