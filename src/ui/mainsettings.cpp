// The window's remembered choices: loaded when it is created, saved when it is destroyed.
#include "engine/exportoptions.h"
#include "engine/numbertext.h"
#include "settings/registry.h"
#include "ui/main.h"

namespace tracetext {

namespace {
const char* const SettingsKey = "\\SOFTWARE\\Vestrel\\tracetext";
const char* const SettingsError = "Unable to read settings";
} // namespace

std::function<std::unique_ptr<TRegistry>()> TMainForm::CreateRegistry = CreateUserRegistry;

bool TMainForm::LoadSettings() {
    bool Result = false;
    try {
        std::unique_ptr<TRegistry> Registry = CreateRegistry();
        try {
            if (!Registry->OpenKeyReadOnly(SettingsKey)) throw ERegistryException(SettingsError);
            ComboBox4->SetItemIndex(Registry->ReadInteger("DecimalSeparator"));
            ComboBox3->SetItemIndex(Registry->ReadInteger("ChannelSeparator"));
            ComboBox1->SetItemIndex(Registry->ReadInteger("DataFormat"));
            ComboBox2->SetItemIndex(Registry->ReadInteger("ExportSource"));
            Edit1->SetText(Registry->ReadString("InputFile"));
            Edit2->SetText(Registry->ReadString("OutputFile"));
            // Set last, so that its handler brings Edit2 into line with what was loaded.
            CheckBox1->SetChecked(Registry->ReadBool("AutomaticOutputName"));
            Result = true;
        } catch (const std::exception&) {
        }
        Registry->CloseKey();
    } catch (const std::exception&) {
        // The store never tells the user anything: the defaults follow.
    }
    return Result;
}

void TMainForm::SaveSettings() {
    try {
        std::unique_ptr<TRegistry> Registry = CreateRegistry();
        try {
            if (!Registry->OpenKey(SettingsKey, true)) throw ERegistryException(SettingsError);
            Registry->WriteInteger("DecimalSeparator", ComboBox4->ItemIndex());
            Registry->WriteInteger("ChannelSeparator", ComboBox3->ItemIndex());
            Registry->WriteInteger("DataFormat", ComboBox1->ItemIndex());
            Registry->WriteInteger("ExportSource", ComboBox2->ItemIndex());
            Registry->WriteString("InputFile", Edit1->Text());
            Registry->WriteString("OutputFile", Edit2->Text());
            Registry->WriteBool("AutomaticOutputName", CheckBox1->Checked());
        } catch (const std::exception&) {
        }
        Registry->CloseKey();
    } catch (const std::exception&) {
        // A save that cannot be done leaves the stored file as it was.
    }
}

void TMainForm::ApplyDefaultSettings() {
    Edit1->SetText("");
    Edit2->SetText("");
    ComboBox1->SetItemIndex(1);
    ComboBox4->SetItemIndex(DecimalSeparatorIndex(DecimalSeparator));
    ComboBox3->SetItemIndex(0);
    ComboBox2->SetItemIndex(2);
    CheckBox1->SetChecked(true);
}

} // namespace tracetext
