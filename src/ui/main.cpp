/*
 * Runs the program's one window: it builds and lays out the controls, loads the remembered
 * choices, and converts an input file to a text file when "Convert !" is pressed. Button3Click
 * sets up a TConversion from the two file names and the four combo boxes, and ConvertAndReport
 * decodes it. FileProgress feeds the gauge and pumps messages, so "Stop !" and closing the window
 * can set FStopRequested while a run is under way. SwitchToRunning and RestoreFromRunning swap the
 * buttons and lock the file choices around each run.
 */
#include "ui/main.h"

#include "engine/conversion.h"
#include "engine/filename.h"
#include "engine/numbertext.h"
#include "engine/writer.h"
#include "errors/errors.h"
#include "strings/strings.h"

#include <memory>

namespace tracetext {

TMainForm* MainForm = nullptr;

namespace {

// The layout, in pixels of the client area at 96 dots per inch.
constexpr int ClientWidth = 329, ClientHeight = 162;
// Each TBounds is left, top, width, height in the same 96-dot pixels as the client size.
constexpr TBounds Edit1Bounds{48, 0, 241, 21};
constexpr TBounds Button1Bounds{289, 0, 40, 21};
constexpr TBounds Edit2Bounds{56, 24, 233, 21};
constexpr TBounds Button2Bounds{289, 24, 40, 21};
constexpr TBounds ComboBox1Bounds{84, 78, 69, 21};
constexpr TBounds ComboBox2Bounds{48, 102, 105, 21};
constexpr TBounds ComboBox3Bounds{264, 102, 57, 21};
constexpr TBounds ComboBox4Bounds{264, 78, 57, 21};
// Button3 and Button4 share one place; only one of them is shown at a time, as PlaceControls,
// SwitchToRunning and RestoreFromRunning arrange it.
constexpr TBounds Button3Bounds{0, 137, 75, 25};
constexpr TBounds CheckBox1Bounds{8, 48, 137, 17};
constexpr TBounds Button4Bounds{0, 137, 75, 25};
constexpr TBounds Label1Bounds{0, 4, 43, 13};
constexpr TBounds Label2Bounds{0, 28, 51, 13};
constexpr TBounds Label3Bounds{8, 81, 71, 13};
constexpr TBounds Label4Bounds{174, 81, 88, 13};
constexpr TBounds Label5Bounds{8, 105, 33, 13};
constexpr TBounds Label6Bounds{174, 105, 86, 13};
constexpr TBounds Bevel1Bounds{0, 69, 329, 2};
constexpr TBounds Bevel2Bounds{0, 130, 329, 2};
constexpr TBounds Gauge1Bounds{80, 141, 244, 17};

// Added to a name picked in a dialog that has no extension. The output extension also replaces the
// input's in the automatic output name.
const char* const InputExtension = ".rmd";
const char* const OutputExtension = ".txt";

} // namespace

// FormCreate runs only after CreateControls, because loading the settings fills the controls and
// fires their handlers.
TMainForm::TMainForm() {
    SetCaption("tracetext");
    SetClientSize(ClientWidth, ClientHeight);
    CreateControls();
    FormCreate(this);
}

TMainForm::~TMainForm() {
    FormDestroy(this);
}

void TMainForm::CreateControls() {
    MakeControls();
    PlaceControls();
    // The check box comes after "Convert !" though it stands higher.
    SetTabOrder({Edit1, Button1, Edit2, Button2, ComboBox1, ComboBox2, ComboBox3, ComboBox4,
                 Button3, CheckBox1, Button4});
    ActiveControl = Edit1;
    // The handlers are bound before FormCreate, so the settings it loads fire CheckBox1Click and
    // through it Edit1Change.
    WireHandlers();
}

void TMainForm::MakeControls() {
    Edit1 = new TEdit(this);
    Label1 = new TLabel(this, "Input file:");
    Button1 = new TButton(this, "Browse");
    Label2 = new TLabel(this, "Output file:");
    Edit2 = new TEdit(this);
    Button2 = new TButton(this, "Browse");
    Bevel1 = new TBevel(this);
    Label3 = new TLabel(this, "Export data as:");
    ComboBox1 = new TComboBox(this, {"Samples", "mV"});
    Label4 = new TLabel(this, "Decimal separator:");
    Label5 = new TLabel(this, "Export:");
    ComboBox2 = new TComboBox(this, {"Channel A", "Channel B", "Both channels"});
    Label6 = new TLabel(this, "Channel separator");
    ComboBox3 = new TComboBox(this, {"TAB", "Space"});
    Bevel2 = new TBevel(this);
    ComboBox4 = new TComboBox(this, {",", "."});
    Button3 = new TButton(this, "Convert !");
    Gauge1 = new TGauge(this);
    OpenDialog1 = new TOpenDialog(this, "Korrin Roll mode data", "*.rmd");
    SaveDialog1 = new TSaveDialog(this, "Text file", "*.txt");
    CheckBox1 = new TCheckBox(this, "Automatic output name");
    Button4 = new TButton(this, "Stop !");
}

void TMainForm::PlaceControls() {
    for (auto [Control, Bounds] : {std::pair<TControl*, TBounds>{Edit1, Edit1Bounds},
                                   {Button1, Button1Bounds},
                                   {Edit2, Edit2Bounds},
                                   {Button2, Button2Bounds},
                                   {ComboBox1, ComboBox1Bounds},
                                   {ComboBox2, ComboBox2Bounds},
                                   {ComboBox3, ComboBox3Bounds},
                                   {ComboBox4, ComboBox4Bounds},
                                   {Button3, Button3Bounds},
                                   {CheckBox1, CheckBox1Bounds},
                                   {Button4, Button4Bounds},
                                   {Bevel1, Bevel1Bounds},
                                   {Bevel2, Bevel2Bounds},
                                   {Gauge1, Gauge1Bounds}})
        Control->SetBounds(Bounds);
    for (auto [Label, Bounds] : {std::pair{Label1, Label1Bounds},
                                 {Label2, Label2Bounds},
                                 {Label3, Label3Bounds},
                                 {Label4, Label4Bounds},
                                 {Label5, Label5Bounds},
                                 {Label6, Label6Bounds}}) {
        // Labels size themselves to their text from their place.
        Label->SetBounds(Bounds);
        Label->AdjustSize();
    }
    // "Stop !" starts hidden because it stands where "Convert !" stands.
    Button4->Hide();
}

void TMainForm::WireHandlers() {
    Edit1->OnChange = [this](TObject* Sender) { Edit1Change(Sender); };
    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
    Button2->OnClick = [this](TObject* Sender) { Button2Click(Sender); };
    CheckBox1->OnClick = [this](TObject* Sender) { CheckBox1Click(Sender); };
    Button3->OnClick = [this](TObject* Sender) { Button3Click(Sender); };
    Button4->OnClick = [this](TObject* Sender) { Button4Click(Sender); };
    OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
    OnDropFiles = [this](TObject* Sender, const std::vector<std::string>& Files) {
        FormDropFiles(Sender, Files);
    };
    SetAcceptFiles(true);
}

void TMainForm::FormCreate(TObject*) {
    // The defaults are applied only when no stored settings could be read.
    if (!LoadSettings()) ApplyDefaultSettings();
}

void TMainForm::FormDestroy(TObject*) {
    SaveSettings();
}

void TMainForm::Button1Click(TObject*) {
    if (!OpenDialog1->Execute()) return;
    std::string Name = OpenDialog1->FileName;
    // For example, a picked name "run" becomes "run.rmd". A name that already has an extension is
    // kept as it is.
    if (FileExtension(Name).empty()) Name += InputExtension;
    Edit1->SetText(Name);
}

void TMainForm::Button2Click(TObject*) {
    if (!SaveDialog1->Execute()) return;
    std::string Name = SaveDialog1->FileName;
    if (FileExtension(Name).empty()) Name += OutputExtension;
    Edit2->SetText(Name);
}

void TMainForm::CheckBox1Click(TObject* Sender) {
    // With an automatic output name, Edit2 can't be edited, since Edit1Change overwrites it.
    Edit2->SetEnabled(!CheckBox1->Checked());
    // Calling Edit1Change here makes ticking the box rewrite the output name at once, not only at
    // the next change of Edit1.
    Edit1Change(Sender);
}

void TMainForm::Edit1Change(TObject*) {
    if (!CheckBox1->Checked()) return;
    // For example, "trace.rmd" in Edit1 gives "trace.txt" in Edit2.
    Edit2->SetText(ChangeFileExtension(Edit1->Text(), OutputExtension));
}

void TMainForm::Button3Click(TObject*) {
    // Run lives only for this click, so every early return below leaves it behind.
    TConversion Run(InputBlockWords, OutputBlockSize);
    // Bound before anything is read, so the gauge follows every block the reader takes.
    Run.Reader().FOnProgress = [this](TBufferedFile* Sender, std::int32_t Percent) {
        FileProgress(Sender, Percent);
    };
    const std::string InputName = Edit1->Text();
    if (!Run.OpenInput(InputName)) {
        MessageDlg(this, FormatMessage(MsgUnableToOpen, InputName), TMsgDlgType::Error);
        return;
    }
    const std::string OutputName = Edit2->Text();
    // Refused as well when it is the input's own file, which creating would empty.
    if (!Run.CreateOutput(OutputName)) {
        MessageDlg(this, FormatMessage(MsgUnableToCreate, OutputName), TMsgDlgType::Error);
        return;
    }
    // The four selected indexes are passed as they stand, in the order ComboBox1, ComboBox2,
    // ComboBox3, ComboBox4.
    Run.Writer().ApplyLineOptions(ComboBox1->ItemIndex(), ComboBox2->ItemIndex(),
                                  ComboBox3->ItemIndex(), ComboBox4->ItemIndex());

    bool Failed = false;
    try {
        Run.Begin();
    } catch (const std::exception&) {
        // A first block that cannot be read is a conversion problem like any later one.
        Failed = true;
    }
    // Cleared before decoding, so a stop requested before this run doesn't end it.
    FStopRequested = false;

    // Decoding is skipped after a failed Begin, but the buttons are still restored and Finish
    // still runs below.
    if (!Failed) Failed = !ConvertAndReport(Run);
    try {
        // The controls come back before Finish, so that an exception from Finish can't leave
        // "Convert !" hidden.
        RestoreFromRunning();
        Run.Finish();
    } catch (const std::exception&) {
        Failed = true;
    }
    // Every kind of failure ends in this one message. FClosing is passed so that the box doesn't
    // wait for the user once the window is closing.
    if (Failed) MessageDlg(this, MessageText(MsgConversionProblem), TMsgDlgType::Error, FClosing);
}

bool TMainForm::ConvertAndReport(TConversion& Run) {
    try {
        SwitchToRunning();
        // FStopRequested can change during the run only through the messages that FileProgress
        // pumps: a "Stop !" click or a close.
        Run.Decode(FStopRequested);
        // Whole before the user hears of it: a file copied while the box is up must not lack its
        // last block, and a last write that fails is no success.
        Run.CloseOutput();
        // A stopped run counts as a success here, because the part decoded before the stop was
        // written and closed.
        if (FStopRequested)
            MessageDlg(this, MessageText(MsgConversionHalted), TMsgDlgType::Error, FClosing);
        else
            MessageDlg(this, MessageText(MsgConversionCompleted), TMsgDlgType::Information,
                       FClosing);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// "Stop !" takes the place of "Convert !", and the Browse buttons are locked so that neither file
// name changes during the run.
void TMainForm::SwitchToRunning() {
    Button3->SetEnabled(false);
    Button3->Hide();
    Button4->SetEnabled(true);
    Button4->Show();
    Button1->SetEnabled(false);
    Button2->SetEnabled(false);
    // A dropped name would change the input box under a run that has already read it.
    SetAcceptFiles(false);
}

void TMainForm::RestoreFromRunning() {
    // The gauge goes back to zero, ready for the next run.
    Gauge1->SetProgress(0);
    Button3->SetEnabled(true);
    Button3->Show();
    Button4->SetEnabled(false);
    Button4->Hide();
    Button1->SetEnabled(true);
    Button2->SetEnabled(true);
    SetAcceptFiles(true);
}

void TMainForm::Button4Click(TObject*) {
    // Only a flag: the run sees it, and ends, only after this handler returns.
    FStopRequested = true;
}

void TMainForm::FormClose(TObject*, TCloseAction&) {
    FStopRequested = true;
    // A run still under way must not wait for the user once the program is ending.
    FClosing = true;
}

// Only the first of several dropped names is used.
void TMainForm::FormDropFiles(TObject*, const std::vector<std::string>& Files) {
    // As if typed: the automatic output name follows.
    Edit1->SetText(Files.front());
}

void TMainForm::FileProgress(TBufferedFile*, std::int32_t Percent) {
    Gauge1->SetProgress(Percent);
    // Pumping messages here is what lets the window repaint and lets the Stop button and closing
    // reach their handlers during a run.
    TApplication::ProcessMessages();
}

} // namespace tracetext
