// The widgets over Qt.
#include "ui/controls.h"
#include "ui/qtcontrols.h"

#include "tracetext.xpm"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QIcon>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

namespace tracetext {

namespace {

// Reads the bytes as UTF-8, the program's own encoding.
QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

// The local files among the dragged items, in their order.
std::vector<std::string> LocalFiles(const QMimeData* Data) {
    std::vector<std::string> Files;
    // Remote URLs and items without a local path are left out, so a drag holding only those is
    // refused.
    if (Data == nullptr || !Data->hasUrls()) return Files;
    for (const QUrl& Url : Data->urls())
        if (Url.isLocalFile() && !Url.toLocalFile().isEmpty())
            Files.push_back(Url.toLocalFile().toStdString());
    return Files;
}

// The form's window: hands close requests and drops to the form, centres itself when first shown.
class TFormWidget : public QWidget {
public:
    // The widget itself accepts drops; whether a given drag is taken is decided for each event by
    // the form.
    explicit TFormWidget(TForm* Form) : FForm(Form) { setAcceptDrops(true); }

protected:
    void closeEvent(QCloseEvent* Event) override {
        // The form's OnClose handler decides; ignoring the event keeps the window open.
        if (FForm->CloseQuery())
            Event->accept();
        else
            Event->ignore();
    }
    // Entering is judged the same way as moving, so a drag is accepted or refused from its first
    // event.
    void dragEnterEvent(QDragEnterEvent* Event) override { dragMoveEvent(Event); }
    void dragMoveEvent(QDragMoveEvent* Event) override {
        if (FForm->AcceptsFiles() && !LocalFiles(Event->mimeData()).empty())
            Event->acceptProposedAction();
        else
            Event->ignore();
    }
    void dropEvent(QDropEvent* Event) override {
        const std::vector<std::string> Files = LocalFiles(Event->mimeData());
        // This is checked again on the drop itself, because the form may have stopped accepting
        // files during the drag.
        if (!FForm->AcceptsFiles() || Files.empty()) {
            Event->ignore();
            return;
        }
        Event->acceptProposedAction();
        // AcceptsFiles is true only when OnDropFiles is set, so the call has a target, and Files
        // is not empty here.
        FForm->OnDropFiles(FForm, Files);
    }
    void showEvent(QShowEvent* Event) override {
        QWidget::showEvent(Event);
        // Centring happens on the first show only, so a window the user has moved stays where it
        // is when shown again.
        if (FCentred) return;
        FCentred = true;
        if (QScreen* Screen = screen()) {
            QRect Frame = frameGeometry();
            // Moves the whole frame, title bar included, to the middle of the screen's available
            // area.
            Frame.moveCenter(Screen->availableGeometry().center());
            move(Frame.topLeft());
        }
        // Focus is given once the window is visible, when a control can take it.
        if (FForm->ActiveControl != nullptr) FForm->ActiveControl->SetFocus();
    }

private:
    TForm* FForm;
    bool FCentred = false;
};

class TBevelWidget : public QFrame {
public:
    // Draws only the separator line and never takes keyboard focus.
    explicit TBevelWidget(QWidget* Parent) : QFrame(Parent) { setFocusPolicy(Qt::NoFocus); }

protected:
    void paintEvent(QPaintEvent*) override {
        // A sunken line: shadow above, highlight below, along the top edge.
        QPainter P(this);
        P.setPen(palette().color(QPalette::Dark));
        P.drawLine(0, 0, width() - 1, 0);
        P.setPen(palette().color(QPalette::Light));
        P.drawLine(0, 1, width() - 1, 1);
    }
};

class TGaugeWidget : public QWidget {
public:
    TGaugeWidget(QWidget* Parent, TGauge* Gauge) : QWidget(Parent), FGauge(Gauge) {
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Each paint is counted, so the form's side can see how often the gauge was drawn.
        FGauge->Painted();
        QPainter P(this);
        const QRect Inner = rect().adjusted(1, 1, -1, -1);
        P.setPen(Qt::black);
        P.drawRect(rect().adjusted(0, 0, -1, -1));
        // Example: a gauge 102 pixels wide has an inner width of 100. At 37%, Filled is 37 and
        // Rest starts 37 pixels into the inner area.
        const int Filled = Inner.width() * FGauge->Progress() / 100;
        const QRect Bar(Inner.left(), Inner.top(), Filled, Inner.height());
        const QRect Rest(Inner.left() + Filled, Inner.top(), Inner.width() - Filled,
                         Inner.height());
        // Bar and Rest together cover the inner area exactly.
        P.fillRect(Rest, Qt::white);
        P.fillRect(Bar, Qt::black);
        const QString Text = Q(FGauge->ProgressText());
        // The text is drawn twice, each time clipped to one side of the bar's edge.
        P.setFont(font());
        // The text is black over the white part and white over the black bar, so the digits stay
        // readable where the bar's edge crosses them.
        P.setClipRect(Rest);
        P.setPen(Qt::black);
        P.drawText(Inner, Qt::AlignCenter, Text);
        P.setClipRect(Bar);
        P.setPen(Qt::white);
        P.drawText(Inner, Qt::AlignCenter, Text);
    }

private:
    TGauge* FGauge;
};

QWidget* ParentOf(const TComponent* Component) {
    // A component without an owner gets no parent widget.
    return Component->Owner() != nullptr ? Native(Component->Owner()) : nullptr;
}

} // namespace

QFont WindowFont() {
    QFont Font("MS Sans Serif");
    Font.setPointSize(8);
    // QFontInfo reports the font actually matched, so the classic 8-point font is used only when
    // the system really has it.
    if (QFontInfo(Font).family().compare("MS Sans Serif", Qt::CaseInsensitive) == 0) return Font;
    // Liberation Sans runs a little wider; at 10 pixels every caption keeps to its room.
    QFont Fallback("Liberation Sans");
    Fallback.setStyleHint(QFont::SansSerif);
    // A pixel size, unlike a point size, does not grow with the screen's dots per inch.
    Fallback.setPixelSize(10);
    return Fallback;
}

// Each Native overload casts the handle to the widget class that the matching constructor stored
// in it.
QWidget* Native(const TForm* Form) {
    return static_cast<QWidget*>(Form->Handle());
}
QWidget* Native(const TControl* Control) {
    return static_cast<QWidget*>(Control->Handle());
}
QLineEdit* Native(const TEdit* Control) {
    return static_cast<QLineEdit*>(Control->Handle());
}
QPushButton* Native(const TButton* Control) {
    return static_cast<QPushButton*>(Control->Handle());
}
QLabel* Native(const TLabel* Control) {
    return static_cast<QLabel*>(Control->Handle());
}
QComboBox* Native(const TComboBox* Control) {
    return static_cast<QComboBox*>(Control->Handle());
}
QCheckBox* Native(const TCheckBox* Control) {
    return static_cast<QCheckBox*>(Control->Handle());
}

// The application.

TApplication::TApplication(int& ArgC, char** ArgV) : FHandle(new QApplication(ArgC, ArgV)) {
    // The program ends when its main form closes, never because a window happened to be the
    // last one visible: Qt's automatic quit is undone by any box shown after it was asked for.
    QApplication::setQuitOnLastWindowClosed(false);
    // The icon comes from an XPM image compiled into the program.
    QApplication::setWindowIcon(QIcon(QPixmap(tracetext_xpm)));
    // Publishes this object through the global Application, which TForm::CloseQuery uses to end
    // the loop.
    Application = this;
}

TApplication::~TApplication() {
    // Clears the global only if it still points at this object.
    if (Application == this) Application = nullptr;
    delete static_cast<QApplication*>(FHandle);
}

int TApplication::Run() {
    // If Terminate came before Run, Run returns 0 without entering the loop.
    if (FTerminated) return 0;
    FRunning = true;
    // FRunning is true only while exec runs, which tells Terminate whether there is a loop to
    // stop.
    const int Result = QApplication::exec();
    FRunning = false;
    return Result;
}

void TApplication::Terminate() {
    FTerminated = true;
    // Marks the running loop to end; a nested event processing returns to it as usual.
    if (FRunning) QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() {
    // Dispatches the events already queued, paints included, then returns without waiting.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::vector<std::string> ProgramArguments(int ArgC, char** ArgV) {
    // Skips the program's name; the other arguments' bytes pass through unchanged.
    return std::vector<std::string>(ArgV + 1, ArgV + ArgC);
}

// The form.

TForm::TForm() {
    // Without a parent the widget is a top-level window. It is deleted in the destructor, not by
    // Qt.
    auto* Widget = new TFormWidget(this);
    FHandle = Widget;
    // No maximize button is offered, and the window stays at the fixed size that SetClientSize
    // sets.
    Widget->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    Widget->setBackgroundRole(QPalette::Button);
    Widget->setAutoFillBackground(true);
    Widget->setFont(WindowFont());
}

TForm::~TForm() {
    // The components go first because their widgets are children of this one. Deleting the form's
    // widget first would delete those widgets out from under their TControl destructors.
    DestroyComponents();
    delete Native(this);
}

void TForm::SetCaption(const std::string& Caption) {
    Native(this)->setWindowTitle(Q(Caption));
}

void TForm::SetClientSize(int Width, int Height) {
    Native(this)->setFixedSize(Width, Height);
}

void TForm::SetTabOrder(const std::vector<TControl*>& Order) {
    // Chains each control to the next one; with fewer than two controls nothing changes.
    for (std::size_t I = 1; I < Order.size(); ++I)
        QWidget::setTabOrder(Native(Order[I - 1]), Native(Order[I]));
}

void TForm::Show() {
    Native(this)->show();
}

void TForm::Close() {
    // Goes through TFormWidget::closeEvent, so OnClose can still refuse the close.
    Native(this)->close();
}

bool TForm::Visible() const {
    return Native(this)->isVisible();
}

// Controls.

TControl::~TControl() {
    // Deleting a child widget also removes it from its parent.
    delete Native(this);
}

void TControl::SetBounds(const TBounds& B) {
    Native(this)->setGeometry(B.Left, B.Top, B.Width, B.Height);
}

bool TControl::Enabled() const {
    return Native(this)->isEnabled();
}

void TControl::SetEnabled(bool Enabled) {
    Native(this)->setEnabled(Enabled);
}

bool TControl::Visible() const {
    return Native(this)->isVisible();
}

void TControl::Show() {
    Native(this)->show();
}

void TControl::Hide() {
    Native(this)->hide();
}

void TControl::SetFocus() {
    Native(this)->setFocus();
}

TEdit::TEdit(TForm* Owner) : TControl(Owner) {
    // ParentOf gives the owner's widget, which the bounds from SetBounds are measured against.
    auto* Edit = new QLineEdit(ParentOf(this));
    FHandle = Edit;
    // With drops refused here, a file dragged over the box reaches the form's widget instead of
    // landing in the text.
    Edit->setAcceptDrops(false);
    // textChanged fires for typing and for setText alike, and only on a real change.
    QObject::connect(Edit, &QLineEdit::textChanged, Edit, [this] {
        if (OnChange) OnChange(this);
    });
}

std::string TEdit::Text() const {
    return Native(this)->text().toStdString();
}

void TEdit::SetText(const std::string& NewText) {
    const QString Value = Q(NewText);
    // An equal text never reaches setText, so the box is left exactly as it was.
    if (Value != Native(this)->text()) Native(this)->setText(Value);
}

TButton::TButton(TForm* Owner, const std::string& Caption) : TControl(Owner) {
    auto* Button = new QPushButton(Q(Caption), ParentOf(this));
    FHandle = Button;
    // With both flags off, pressing Enter in the form never presses this button.
    Button->setAutoDefault(false);
    Button->setDefault(false);
    // clicked also fires for Click(), and a disabled button emits nothing, which gives Click its
    // rule of running OnClick only when enabled.
    QObject::connect(Button, &QPushButton::clicked, Button, [this] {
        if (OnClick) OnClick(this);
    });
}

void TButton::Click() {
    Native(this)->click();
}

TLabel::TLabel(TForm* Owner, const std::string& Caption) : TControl(Owner) {
    auto* Label = new QLabel(Q(Caption), ParentOf(this));
    FHandle = Label;
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A label never takes focus, so Tab skips it.
    Label->setFocusPolicy(Qt::NoFocus);
}

void TLabel::AdjustSize() {
    const QPoint At = Native(this)->pos();
    Native(this)->adjustSize();
    Native(this)->move(At);
}

TBevel::TBevel(TForm* Owner) : TControl(Owner) {
    FHandle = new TBevelWidget(ParentOf(this));
}

TComboBox::TComboBox(TForm* Owner, const std::vector<std::string>& Items) : TControl(Owner) {
    auto* Box = new QComboBox(ParentOf(this));
    FHandle = Box;
    Box->setEditable(false);
    // At most eight items show at once when the list drops down.
    Box->setMaxVisibleItems(8);
    Box->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& Item : Items)
        Box->addItem(Q(Item));
    // Starts with nothing selected, ItemIndex -1, rather than with the first item.
    Box->setCurrentIndex(-1);
}

int TComboBox::ItemIndex() const {
    return Native(this)->currentIndex();
}

void TComboBox::SetItemIndex(int Index) {
    // Example: with three items, both 3 and -5 become -1, which clears the selection.
    Native(this)->setCurrentIndex(Index >= 0 && Index < Native(this)->count() ? Index : -1);
}

TCheckBox::TCheckBox(TForm* Owner, const std::string& Caption) : TControl(Owner) {
    auto* Box = new QCheckBox(Q(Caption), ParentOf(this));
    FHandle = Box;
    // toggled fires for a click and for setChecked alike, and only on a real change.
    QObject::connect(Box, &QCheckBox::toggled, Box, [this] {
        if (OnClick) OnClick(this);
    });
}

bool TCheckBox::Checked() const {
    return Native(this)->isChecked();
}

void TCheckBox::SetChecked(bool Checked) {
    Native(this)->setChecked(Checked);
}

void TCheckBox::Click() {
    // click() toggles the box, and the toggled connection then runs OnClick.
    Native(this)->click();
}

TGauge::TGauge(TForm* Owner) : TControl(Owner) {
    FHandle = new TGaugeWidget(ParentOf(this), this);
}

void TGauge::SetProgress(int Value) {
    // Example: 150 becomes 100 and -4 becomes 0.
    Value = Value < 0 ? 0 : (Value > 100 ? 100 : Value);
    if (Value == FProgress) return;
    FProgress = Value;
    // repaint draws at once instead of queuing a paint, so the bar moves even while a long task
    // keeps the event loop busy.
    Native(this)->repaint();
}

// Dialogs and message boxes.

bool TFileDialog::ExecuteNative() {
    QFileDialog Dialog(ParentOf(this));
    // Qt's own dialog is used rather than the system's. With overwrite confirmation off, the
    // caller decides whether to replace an existing file.
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The filter list shows only the filter's name, not its pattern.
    Dialog.setOption(QFileDialog::HideNameFilterDetails);
    Dialog.setAcceptMode(FKind == TKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Neither the chosen file nor its folder has to exist.
    Dialog.setFileMode(QFileDialog::AnyFile);
    // Example: "Text files" and "*.txt" give "Text files (*.txt)".
    Dialog.setNameFilter(Q(FFilterName) + " (" + Q(FFilterPattern) + ")");
    // Opens on the name chosen last, if there is one.
    if (!FileName.empty()) Dialog.selectFile(Q(FileName));
    // On cancel, FileName keeps its previous value.
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
    FileName = Dialog.selectedFiles().first().toStdString();
    return true;
}

void MessageDlg(TForm* Owner, const std::string& Text, TMsgDlgType Type, bool CloseAtOnce) {
    QString Shown = Q(Text);
    // Message texts may use CRLF line ends, as the conversion problem message does, while the box
    // breaks lines on LF.
    Shown.replace("\r\n", "\n");
    const bool Error = Type == TMsgDlgType::Error;
    QMessageBox Box(Error ? QMessageBox::Critical : QMessageBox::Information,
                    Error ? "Error" : "Information", Shown, QMessageBox::Ok,
                    Owner != nullptr ? Native(Owner) : nullptr);
    // A file name in the text is shown as it is, never read as markup.
    Box.setTextFormat(Qt::PlainText);
    // Both Enter and Escape press the single OK button.
    Box.setDefaultButton(QMessageBox::Ok);
    Box.setEscapeButton(QMessageBox::Ok);
    if (CloseAtOnce) {
        // The box is shown and closed with no modal loop, so nothing waits for the user.
        Box.show();
        Box.close();
        return;
    }
    Box.exec();
}

} // namespace tracetext
