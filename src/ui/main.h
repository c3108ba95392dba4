#pragma once

#include "engine/reader.h"
#include "settings/registry.h"
#include "ui/controls.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tracetext {

class TConversion;

// The program's one window: file names, options, "Convert !" with its gauge, and "Stop !".
class TMainForm : public TForm {
public:
    TMainForm();
    // Runs FormDestroy while every control still exists.
    ~TMainForm() override;

    TEdit* Edit1;
    TLabel* Label1;
    TButton* Button1;
    TLabel* Label2;
    TEdit* Edit2;
    TButton* Button2;
    TBevel* Bevel1;
    TLabel* Label3;
    TComboBox* ComboBox1;
    TLabel* Label4;
    TLabel* Label5;
    TComboBox* ComboBox2;
    TLabel* Label6;
    TComboBox* ComboBox3;
    TBevel* Bevel2;
    TComboBox* ComboBox4;
    TButton* Button3;
    TGauge* Gauge1;
    TOpenDialog* OpenDialog1;
    TSaveDialog* SaveDialog1;
    TCheckBox* CheckBox1;
    TButton* Button4;
    bool FStopRequested = false;

    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    void Edit1Change(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormDestroy(TObject* Sender);
    void FormDropFiles(TObject* Sender, const std::vector<std::string>& Files);

    // Bytes per output block of a run; tests make it small to reach block edges cheaply.
    std::size_t OutputBlockSize = 128;
    // Words per input block of a run.
    int InputBlockWords = BufferWords;
    // Creates the registry access of one load or one save.
    static std::function<std::unique_ptr<TRegistry>()> CreateRegistry;

private:
    void SaveSettings();
    bool LoadSettings();
    void ApplyDefaultSettings();
    void FileProgress(TBufferedFile* Sender, std::int32_t Percent);

    // Builds the controls: makes them, places them, orders the Tab key, binds the handlers.
    void CreateControls();
    void MakeControls();
    void PlaceControls();
    void WireHandlers();
    // Runs the decoding loop, closes the output and shows how the run ended; false when
    // reading, writing or closing failed, and then nothing was shown.
    bool ConvertAndReport(TConversion& Run);
    void SwitchToRunning();
    void RestoreFromRunning();

    bool FClosing = false;
};

extern TMainForm* MainForm;

} // namespace tracetext
