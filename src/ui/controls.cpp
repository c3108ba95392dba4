#include "ui/controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

namespace tracetext {

void SetBounds(QWidget* Control, const TBounds& Bounds) {
    Control->setGeometry(Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height);
}

TApplication* Application = nullptr;

TApplication::TApplication(int& ArgC, char** ArgV)
    : FApplication(std::make_unique<QApplication>(ArgC, ArgV)) {
    // The program ends when its main form closes, never because a window happened to be the
    // last one visible: Qt's automatic quit is undone by any box shown after it was asked for.
    QApplication::setQuitOnLastWindowClosed(false);
    Application = this;
}

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
}

int TApplication::Run() {
    if (FTerminated) return 0;
    FRunning = true;
    const int Result = QApplication::exec();
    FRunning = false;
    return Result;
}

void TApplication::Terminate() {
    FTerminated = true;
    // Marks the running loop to end; a nested event processing returns to it as usual.
    if (FRunning) QCoreApplication::exit(0);
}

void TApplication::SetIcon(const char* const* Xpm) {
    QApplication::setWindowIcon(QIcon(QPixmap(Xpm)));
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

// The local files among the dragged items, in their order.
std::vector<std::string> LocalFiles(const QMimeData* Data) {
    std::vector<std::string> Files;
    if (Data == nullptr || !Data->hasUrls()) return Files;
    for (const QUrl& Url : Data->urls())
        if (Url.isLocalFile() && !Url.toLocalFile().isEmpty())
            Files.push_back(Url.toLocalFile().toStdString());
    return Files;
}

} // namespace

TForm::TForm(QWidget* Parent) : QWidget(Parent) {
    setAcceptDrops(true);
}

void TForm::closeEvent(QCloseEvent* Event) {
    TCloseAction Action = TCloseAction::Hide;
    if (OnClose) OnClose(this, Action);
    if (Action == TCloseAction::None) {
        Event->ignore();
        return;
    }
    Event->accept();
    if (Application != nullptr && Application->MainForm == this) Application->Terminate();
}

bool TForm::TakesDrop(const QMimeData* Data) const {
    return FAcceptFiles && OnDropFiles && !LocalFiles(Data).empty();
}

void TForm::dragEnterEvent(QDragEnterEvent* Event) {
    dragMoveEvent(Event);
}

void TForm::dragMoveEvent(QDragMoveEvent* Event) {
    if (TakesDrop(Event->mimeData()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TForm::dropEvent(QDropEvent* Event) {
    if (!TakesDrop(Event->mimeData())) {
        Event->ignore();
        return;
    }
    Event->acceptProposedAction();
    OnDropFiles(this, LocalFiles(Event->mimeData()));
}

TEdit::TEdit(QWidget* Parent) : QLineEdit(Parent) {
    setAcceptDrops(false);
    // textChanged fires for typing and for setText alike, and only on a real change.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (OnChange) OnChange(this);
    });
}

void TEdit::SetText(const std::string& NewText) {
    const QString Value = QString::fromStdString(NewText);
    if (Value != text()) setText(Value);
}

TButton::TButton(QWidget* Parent, const QString& Caption) : QPushButton(Caption, Parent) {
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick) OnClick(this);
    });
}

TLabel::TLabel(QWidget* Parent, const QString& Caption) : QLabel(Caption, Parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
}

TBevel::TBevel(QWidget* Parent) : QFrame(Parent) {
    setFocusPolicy(Qt::NoFocus);
}

void TBevel::paintEvent(QPaintEvent*) {
    // A sunken line: shadow above, highlight below, along the top edge.
    QPainter P(this);
    P.setPen(palette().color(QPalette::Dark));
    P.drawLine(0, 0, width() - 1, 0);
    P.setPen(palette().color(QPalette::Light));
    P.drawLine(0, 1, width() - 1, 1);
}

TComboBox::TComboBox(QWidget* Parent, const std::vector<QString>& Items) : QComboBox(Parent) {
    setEditable(false);
    setMaxVisibleItems(8);
    setInsertPolicy(QComboBox::NoInsert);
    for (const QString& Item : Items)
        addItem(Item);
    setCurrentIndex(-1);
}

void TComboBox::SetItemIndex(int Index) {
    setCurrentIndex(Index >= 0 && Index < count() ? Index : -1);
}

TCheckBox::TCheckBox(QWidget* Parent, const QString& Caption) : QCheckBox(Caption, Parent) {
    // toggled fires for a click and for setChecked alike, and only on a real change.
    connect(this, &QCheckBox::toggled, this, [this] {
        if (OnClick) OnClick(this);
    });
}

TGauge::TGauge(QWidget* Parent) : QWidget(Parent) {
    setFocusPolicy(Qt::NoFocus);
}

void TGauge::SetProgress(int Value) {
    Value = Value < 0 ? 0 : (Value > 100 ? 100 : Value);
    if (Value == FProgress) return;
    FProgress = Value;
    repaint();
}

void TGauge::paintEvent(QPaintEvent*) {
    ++FPaintCount;
    QPainter P(this);
    const QRect Inner = rect().adjusted(1, 1, -1, -1);
    P.setPen(Qt::black);
    P.drawRect(rect().adjusted(0, 0, -1, -1));
    const int Filled = Inner.width() * FProgress / 100;
    const QRect Bar(Inner.left(), Inner.top(), Filled, Inner.height());
    const QRect Rest(Inner.left() + Filled, Inner.top(), Inner.width() - Filled, Inner.height());
    P.fillRect(Rest, Qt::white);
    P.fillRect(Bar, Qt::black);
    const QString Text = QString::asprintf("%d%%", FProgress);
    // The text is drawn twice, each time clipped to one side of the bar's edge.
    P.setFont(font());
    P.setClipRect(Rest);
    P.setPen(Qt::black);
    P.drawText(Inner, Qt::AlignCenter, Text);
    P.setClipRect(Bar);
    P.setPen(Qt::white);
    P.drawText(Inner, Qt::AlignCenter, Text);
}

std::function<bool(TFileDialog&)> TFileDialog::ExecuteHook;

TFileDialog::TFileDialog(QWidget* Owner, TKind Kind, QString FilterName, QString FilterPattern)
    : QObject(Owner), FOwner(Owner), FKind(Kind), FFilterName(std::move(FilterName)),
      FFilterPattern(std::move(FilterPattern)) {}

bool TFileDialog::Execute() {
    if (ExecuteHook) return ExecuteHook(*this);
    QFileDialog Dialog(FOwner);
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    Dialog.setOption(QFileDialog::HideNameFilterDetails);
    Dialog.setAcceptMode(FKind == TKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Neither the chosen file nor its folder has to exist.
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setNameFilter(FFilterName + " (" + FFilterPattern + ")");
    if (!FileName.empty()) Dialog.selectFile(QString::fromStdString(FileName));
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
    FileName = Dialog.selectedFiles().first().toStdString();
    return true;
}

void MessageDlg(QWidget* Owner, const std::string& Text, TMsgDlgType Type, bool CloseAtOnce) {
    QString Shown = QString::fromStdString(Text);
    Shown.replace("\r\n", "\n");
    const bool Error = Type == TMsgDlgType::Error;
    QMessageBox Box(Error ? QMessageBox::Critical : QMessageBox::Information,
                    Error ? "Error" : "Information", Shown, QMessageBox::Ok, Owner);
    // A file name in the text is shown as it is, never read as markup.
    Box.setTextFormat(Qt::PlainText);
    Box.setDefaultButton(QMessageBox::Ok);
    Box.setEscapeButton(QMessageBox::Ok);
    if (CloseAtOnce) {
        Box.show();
        Box.close();
        return;
    }
    Box.exec();
}

} // namespace tracetext
