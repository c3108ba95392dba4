// What the widgets do the same way on every platform.
#include "ui/controls.h"

#include <algorithm>

namespace tracetext {

TApplication* Application = nullptr;

// Registers with the owning form, which deletes it in DestroyComponents unless it has been deleted
// first.
TComponent::TComponent(TForm* Owner) : FOwner(Owner) {
    if (FOwner != nullptr) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    if (FOwner == nullptr) return;
    auto& List = FOwner->FComponents;
    // Leaving the form's list here is what shrinks it, and DestroyComponents' loop relies on that
    // to end.
    List.erase(std::remove(List.begin(), List.end(), this), List.end());
}

void TForm::DestroyComponents() {
    while (!FComponents.empty())
        delete FComponents.back();
}

bool TForm::CloseQuery() {
    TCloseAction Action = TCloseAction::Hide;
    // The close goes ahead as Hide unless the handler sets the action to None.
    if (OnClose) OnClose(this, Action);
    if (Action == TCloseAction::None) return false;
    // Only the main form's closing ends the application's loop.
    if (Application != nullptr && Application->MainForm == this) Application->Terminate();
    return true;
}

void TForm::SetAcceptFiles(bool Accept) {
    FAcceptFiles = Accept;
}

std::function<bool(TFileDialog&)> TFileDialog::ExecuteHook;

TFileDialog::TFileDialog(TForm* Owner, TKind Kind, std::string FilterName,
                         std::string FilterPattern)
    : TComponent(Owner), FKind(Kind), FFilterName(std::move(FilterName)),
      FFilterPattern(std::move(FilterPattern)) {}

bool TFileDialog::Execute() {
    // When a hook is set, it answers in place of the platform's dialog.
    if (ExecuteHook) return ExecuteHook(*this);
    return ExecuteNative();
}

} // namespace tracetext
