// The widgets over the Win32 controls.
#include "ui/controls.h"

#include "textcode/utf16.h"
#include "ui/handles_win32.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Asked of a per-monitor window before its scale changes; declared by the headers for Windows 10.
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace tracetext {

namespace {

const wchar_t* const FormClass = L"TracetextForm";
const wchar_t* const GaugeClass = L"TracetextGauge";
// The icon's resource id in the executable.
constexpr int IconResource = 1;
// Control ids start past IDOK and IDCANCEL, which the dialog keys send.
constexpr int FirstControlId = 100;

struct TScreen {
    HINSTANCE Instance = nullptr;
    int Dpi = 96;
    HICON Icon = nullptr;
};

TScreen& Screen() {
    static TScreen S;
    return S;
}

int Scale(int Pixels, int Dpi) {
    return ::MulDiv(Pixels, Dpi, 96);
}

// A rectangle scaled edge by edge, each rounded once: edges that meet at 96 dots per inch meet at
// every scale, which scaling a width or a height on its own would not keep.
RECT Scale(const TBounds& B, int Dpi) {
    return {Scale(B.Left, Dpi), Scale(B.Top, Dpi), Scale(B.Left + B.Width, Dpi),
            Scale(B.Top + B.Height, Dpi)};
}

// A function of user32 looked up by name: the per-monitor ones came with Windows 10, and the
// program still starts on Windows 7 without them.
template <typename TFunction> TFunction User32(const char* Name) {
    return reinterpret_cast<TFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), Name)));
}

// The scale of a window: its monitor's under per-monitor awareness, the system's before it.
int WindowDpi(HWND H) {
    static const auto GetDpi = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    const int Dpi = GetDpi != nullptr ? static_cast<int>(GetDpi(H)) : 0;
    return Dpi > 0 ? Dpi : Screen().Dpi;
}

// The frame of a window around a client rectangle, at the scale of that window.
void AddFrame(HWND H, RECT& Frame, int Dpi) {
    static const auto ForDpi =
        User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    const auto Style = static_cast<DWORD>(::GetWindowLongPtrW(H, GWL_STYLE));
    const auto ExStyle = static_cast<DWORD>(::GetWindowLongPtrW(H, GWL_EXSTYLE));
    if (ForDpi == nullptr || !ForDpi(&Frame, Style, FALSE, ExStyle, static_cast<UINT>(Dpi)))
        ::AdjustWindowRectEx(&Frame, Style, FALSE, ExStyle);
}

int CALLBACK FoundFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM Found) {
    *reinterpret_cast<bool*>(Found) = true;
    return 0;
}

bool FontExists(const wchar_t* Face) {
    LOGFONTW Query{};
    Query.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(Query.lfFaceName, Face, LF_FACESIZE);
    bool Found = false;
    const TWindowDc Dc;
    ::EnumFontFamiliesExW(Dc.Get(), &Query, FoundFont, reinterpret_cast<LPARAM>(&Found), 0);
    return Found;
}

// "MS Sans Serif" 8 point where the system has that face; otherwise the system's dialog face at
// 10 pixels per 96 dots per inch, where its wider letters keep every caption within its room.
// That height is rounded down at a scale: at 125 % its 13 pixels would outgrow the rooms.
TFont MakeWindowFont(int Dpi) {
    LOGFONTW Font{};
    const bool Designed = FontExists(L"MS Sans Serif");
    Font.lfHeight = Designed ? -::MulDiv(8, Dpi, 72) : -(10 * Dpi / 96);
    Font.lfWeight = FW_NORMAL;
    Font.lfCharSet = DEFAULT_CHARSET;
    Font.lfQuality = DEFAULT_QUALITY;
    lstrcpynW(Font.lfFaceName, Designed ? L"MS Sans Serif" : L"MS Shell Dlg", LF_FACESIZE);
    return TFont(::CreateFontIndirectW(&Font));
}

// The window font at a scale, one for all the forms alive at that scale: made for the first,
// deleted after the window of the last is gone (or has moved to another scale), with the controls
// that were given it.
std::shared_ptr<const TFont> ShareWindowFont(int Dpi) {
    static std::map<int, std::weak_ptr<const TFont>> Live;
    std::erase_if(Live, [](const auto& Entry) { return Entry.second.expired(); });
    std::shared_ptr<const TFont> Font = Live[Dpi].lock();
    if (Font == nullptr) {
        Font = std::make_shared<const TFont>(MakeWindowFont(Dpi));
        Live[Dpi] = Font;
    }
    return Font;
}

// The one place where the layer's opaque handles become windows again.
HWND Hwnd(void* Handle) {
    return static_cast<HWND>(Handle);
}

HWND ParentOf(const TComponent* Component) {
    return Component->Owner() != nullptr ? Hwnd(Component->Owner()->Handle()) : nullptr;
}

std::string WindowText(HWND H) {
    const int Length = ::GetWindowTextLengthW(H);
    std::wstring Text(static_cast<std::size_t>(Length) + 1, L'\0');
    const int N = ::GetWindowTextW(H, Text.data(), Length + 1);
    Text.resize(static_cast<std::size_t>(N > 0 ? N : 0));
    return Narrow(Text);
}

std::vector<std::string> DroppedFiles(HDROP Drop) {
    std::vector<std::string> Files;
    const UINT Count = ::DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT I = 0; I < Count; ++I) {
        const UINT Length = ::DragQueryFileW(Drop, I, nullptr, 0);
        std::wstring Name(Length + 1, L'\0');
        ::DragQueryFileW(Drop, I, Name.data(), Length + 1);
        Name.resize(Length);
        if (!Name.empty()) Files.push_back(Narrow(Name));
    }
    return Files;
}

// The height of a line of the font, which the lists' items take.
int LineHeight(HFONT Font) {
    const TWindowDc Dc;
    const TSelection Selected(Dc.Get(), Font);
    TEXTMETRICW Metrics{};
    ::GetTextMetricsW(Dc.Get(), &Metrics);
    return Metrics.tmHeight;
}

// A divider as the system etches a line at every scale: a shadow and a highlight of one pixel
// each, the rest of its height the face.
void DrawDivider(const DRAWITEMSTRUCT& Item) {
    RECT Box = Item.rcItem;
    ::FillRect(Item.hDC, &Box, ::GetSysColorBrush(COLOR_BTNFACE));
    ::DrawEdge(Item.hDC, &Box, EDGE_ETCHED, BF_TOP);
}

// A list's item, or its box's text, in the middle of its height whatever the box's height.
void DrawListItem(const DRAWITEMSTRUCT& Item, HFONT Font) {
    const bool Selected = (Item.itemState & ODS_SELECTED) != 0;
    const bool Disabled = (Item.itemState & ODS_DISABLED) != 0;
    RECT Box = Item.rcItem;
    ::FillRect(
        Item.hDC, &Box,
        ::GetSysColorBrush(Disabled ? COLOR_BTNFACE : (Selected ? COLOR_HIGHLIGHT : COLOR_WINDOW)));
    if (Item.itemID != static_cast<UINT>(-1)) {
        const auto Length =
            static_cast<int>(::SendMessageW(Item.hwndItem, CB_GETLBTEXTLEN, Item.itemID, 0));
        std::wstring Text(static_cast<std::size_t>(Length > 0 ? Length : 0) + 1, L'\0');
        if (Length > 0)
            ::SendMessageW(Item.hwndItem, CB_GETLBTEXT, Item.itemID,
                           reinterpret_cast<LPARAM>(Text.data()));
        Text.resize(static_cast<std::size_t>(Length > 0 ? Length : 0));
        const TSelection SelectedFont(Item.hDC, Font);
        ::SetBkMode(Item.hDC, TRANSPARENT);
        ::SetTextColor(Item.hDC, ::GetSysColor(Disabled   ? COLOR_GRAYTEXT
                                               : Selected ? COLOR_HIGHLIGHTTEXT
                                                          : COLOR_WINDOWTEXT));
        RECT TextBox = Box;
        // One pixel in from the left, where the system's lists start their texts.
        TextBox.left += 1;
        ::DrawTextW(Item.hDC, Text.c_str(), static_cast<int>(Text.size()), &TextBox,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if ((Item.itemState & ODS_FOCUS) != 0 && (Item.itemState & ODS_NOFOCUSRECT) == 0)
        ::DrawFocusRect(Item.hDC, &Box);
}

// What the form's window knows of a control on it.
struct TChild {
    // Runs on each notification the control sends its form.
    std::function<void(WORD Code)> OnCommand;
    // A drop-down list, whose window holds its open list below its box.
    bool ListBelow = false;
    // Where the control stands at 96 dots per inch, once placed, for every change of scale.
    std::optional<TBounds> Bounds = std::nullopt;
    // A label sized to its text, again in each new font.
    bool FitsText = false;
};

// Puts a control at its bounds at a scale.
void Place(HWND H, const TChild& Child, int Dpi) {
    if (!Child.Bounds) return;
    const RECT Box = Scale(*Child.Bounds, Dpi);
    int Height = Box.bottom - Box.top;
    if (Child.ListBelow) {
        // A drop-down list's own height is that of its closed box; the window's height is the
        // box and its open list together, room for 8 items.
        ::SendMessageW(H, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Height - 6);
        const auto Item = static_cast<int>(::SendMessageW(H, CB_GETITEMHEIGHT, 0, 0));
        Height += 8 * Item + 2;
    }
    ::MoveWindow(H, Box.left, Box.top, Box.right - Box.left, Height, TRUE);
}

// Sizes a label to its text in its font, keeping its top-left corner.
void FitText(HWND H, HFONT Font) {
    const std::wstring Text = Wide(WindowText(H));
    SIZE Size{};
    {
        const TWindowDc Dc(H);
        const TSelection Selected(Dc.Get(), Font);
        ::GetTextExtentPoint32W(Dc.Get(), Text.c_str(), static_cast<int>(Text.size()), &Size);
    }
    ::SetWindowPos(H, nullptr, 0, 0, Size.cx, Size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The Win32 side of a form: its window's messages, its controls by identifier, and the font they
// all show. Made with the form, it comes to its window with WM_NCCREATE and goes after
// WM_NCDESTROY, so that every message from the first to the last finds it.
class TFormWindow {
public:
    explicit TFormWindow(TForm& Form)
        : FForm(&Form), FDpi(Screen().Dpi), FFont(ShareWindowFont(FDpi)) {}
    TFormWindow(const TFormWindow&) = delete;
    TFormWindow& operator=(const TFormWindow&) = delete;

    HFONT Font() const { return FFont->Get(); }
    // The scale of the form's window, in dots per inch.
    int Dpi() const { return FDpi; }
    // The client area's size at 96 dots per inch, kept for every change of scale.
    void SetClientSize(SIZE Size);
    // Identifiers are the form's own, so that they stay within the 16 bits a command carries.
    int NextId() { return FNextId++; }
    void AddChild(int Id, TChild Child) { FChildren.insert_or_assign(Id, std::move(Child)); }
    void RemoveChild(int Id) { FChildren.erase(Id); }
    const TChild* Child(int Id) const {
        const auto It = FChildren.find(Id);
        return It != FChildren.end() ? &It->second : nullptr;
    }
    TChild* Child(int Id) {
        const auto It = FChildren.find(Id);
        return It != FChildren.end() ? &It->second : nullptr;
    }
    // The form is going: what its window receives from now on is the system's to handle.
    void Detach() {
        FForm = nullptr;
        FChildren.clear();
    }

    static LRESULT CALLBACK Proc(HWND H, UINT Message, WPARAM W, LPARAM L);
    LRESULT HandleMessage(UINT Message, WPARAM W, LPARAM L);

private:
    void Attach(HWND H);
    void Close();
    void Command(int Id, WORD Code) const;
    bool ScaledSize(int Dpi, SIZE& Size) const;
    void ChangeDpi(int Dpi, const RECT& Suggested);
    bool MeasureItem(MEASUREITEMSTRUCT& Item) const;
    bool DrawItem(const DRAWITEMSTRUCT& Item) const;
    void DropFiles(HDROP Drop) const;

    HWND FHandle = nullptr;
    TForm* FForm;
    int FDpi;
    SIZE FClientSize{0, 0};
    std::shared_ptr<const TFont> FFont;
    std::map<int, TChild> FChildren;
    int FNextId = FirstControlId;
};

TFormWindow* FormWindowOf(HWND H) {
    return H != nullptr ? reinterpret_cast<TFormWindow*>(::GetWindowLongPtrW(H, GWLP_USERDATA))
                        : nullptr;
}

TFormWindow* FormWindowOf(const TForm* Form) {
    return Form != nullptr ? FormWindowOf(Hwnd(Form->Handle())) : nullptr;
}

LRESULT CALLBACK TFormWindow::Proc(HWND H, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_NCCREATE) {
        // The form hands over its window's side, which the window owns from here on.
        auto& Made = *static_cast<std::unique_ptr<TFormWindow>*>(
            reinterpret_cast<const CREATESTRUCTW*>(L)->lpCreateParams);
        Made.release()->Attach(H);
    }
    TFormWindow* Window = FormWindowOf(H);
    if (Window == nullptr) return ::DefWindowProcW(H, Message, W, L);
    const LRESULT Result = Window->HandleMessage(Message, W, L);
    if (Message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(H, GWLP_USERDATA, 0);
        delete Window;
    }
    return Result;
}

void TFormWindow::Attach(HWND H) {
    FHandle = H;
    ::SetWindowLongPtrW(H, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Made on another monitor than the system's, the window has that monitor's scale.
    FDpi = WindowDpi(H);
    if (FDpi != Screen().Dpi) FFont = ShareWindowFont(FDpi);
}

LRESULT TFormWindow::HandleMessage(UINT Message, WPARAM W, LPARAM L) {
    switch (Message) {
    case WM_GETDPISCALEDSIZE:
        if (ScaledSize(static_cast<int>(W), *reinterpret_cast<SIZE*>(L))) return TRUE;
        break;
    case WM_DPICHANGED:
        ChangeDpi(HIWORD(W), *reinterpret_cast<const RECT*>(L));
        return 0;
    case WM_CLOSE:
        Close();
        return 0;
    case WM_COMMAND:
        // From a control: menus and accelerators, which the form has none of, name no window.
        if (L != 0) Command(LOWORD(W), HIWORD(W));
        return 0;
    case WM_MEASUREITEM:
        if (MeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(L))) return TRUE;
        break;
    case WM_DRAWITEM:
        if (DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(L))) return TRUE;
        break;
    case WM_DROPFILES:
        DropFiles(reinterpret_cast<HDROP>(W));
        return 0;
    case WM_SETTINGCHANGE:
        if (L != 0 && lstrcmpiW(reinterpret_cast<const wchar_t*>(L), L"intl") == 0 &&
            Application != nullptr && Application->OnLocaleChange)
            Application->OnLocaleChange();
        break;
    default:
        break;
    }
    return ::DefWindowProcW(FHandle, Message, W, L);
}

void TFormWindow::SetClientSize(SIZE Size) {
    FClientSize = Size;
    RECT Frame{0, 0, Scale(Size.cx, FDpi), Scale(Size.cy, FDpi)};
    AddFrame(FHandle, Frame, FDpi);
    ::SetWindowPos(FHandle, nullptr, 0, 0, Frame.right - Frame.left, Frame.bottom - Frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window's size at another scale, asked before a move to a monitor of that scale: the client
// area exactly the layout's at that scale, where scaling the whole window could cut an edge.
bool TFormWindow::ScaledSize(int Dpi, SIZE& Size) const {
    if (FClientSize.cx <= 0 || Dpi <= 0) return false;
    RECT Frame{0, 0, Scale(FClientSize.cx, Dpi), Scale(FClientSize.cy, Dpi)};
    AddFrame(FHandle, Frame, Dpi);
    Size = {Frame.right - Frame.left, Frame.bottom - Frame.top};
    return true;
}

// On a monitor of another scale: the font and the layout at the new scale, the window where the
// system suggests.
void TFormWindow::ChangeDpi(int Dpi, const RECT& Suggested) {
    if (Dpi <= 0) return;
    FDpi = Dpi;
    // The old font is deleted at the end, once no control shows it any more.
    const std::shared_ptr<const TFont> Old = std::exchange(FFont, ShareWindowFont(Dpi));
    ::SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
    for (const auto& [Id, Child] : FChildren) {
        HWND H = ::GetDlgItem(FHandle, Id);
        if (H == nullptr) continue;
        ::SendMessageW(H, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
        if (Child.ListBelow) ::SendMessageW(H, CB_SETITEMHEIGHT, 0, LineHeight(Font()));
        Place(H, Child, Dpi);
        if (Child.FitsText) FitText(H, Font());
    }
    ::SetWindowPos(FHandle, nullptr, Suggested.left, Suggested.top,
                   Suggested.right - Suggested.left, Suggested.bottom - Suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::RedrawWindow(FHandle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TFormWindow::Close() {
    // The form is hidden, not destroyed: its owner destroys it, which saves the settings.
    if (FForm != nullptr && FForm->CloseQuery()) ::ShowWindow(FHandle, SW_HIDE);
}

void TFormWindow::Command(int Id, WORD Code) const {
    const TChild* Sender = Child(Id);
    if (Sender == nullptr || !Sender->OnCommand) return;
    // A copy: the handler may destroy the control, and its entry with it.
    const std::function<void(WORD)> OnCommand = Sender->OnCommand;
    OnCommand(Code);
}

bool TFormWindow::MeasureItem(MEASUREITEMSTRUCT& Item) const {
    // Asked by a list while it is made: its items are a line of the window's font high.
    if (Item.CtlType != ODT_COMBOBOX) return false;
    Item.itemHeight = static_cast<UINT>(LineHeight(Font()));
    return true;
}

bool TFormWindow::DrawItem(const DRAWITEMSTRUCT& Item) const {
    if (Item.CtlType == ODT_STATIC)
        DrawDivider(Item);
    else if (Item.CtlType == ODT_COMBOBOX)
        DrawListItem(Item, Font());
    else
        return false;
    return true;
}

void TFormWindow::DropFiles(HDROP Drop) const {
    const std::vector<std::string> Files = DroppedFiles(Drop);
    ::DragFinish(Drop);
    if (FForm != nullptr && FForm->AcceptsFiles() && !Files.empty())
        FForm->OnDropFiles(FForm, Files);
}

// A control's window on its form, known to the form by its identifier.
HWND MakeControl(TControl* Control, const wchar_t* Class, const std::string& Caption, DWORD Style,
                 DWORD ExStyle = 0, TChild Child = {}, TGauge* Gauge = nullptr) {
    TFormWindow* Form = FormWindowOf(Control->Owner());
    const int Id = Form != nullptr ? Form->NextId() : FirstControlId;
    // Siblings clip each other, so that a label never paints over the list beside it.
    HWND H = ::CreateWindowExW(ExStyle, Class, Wide(Caption).c_str(),
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | Style, 0, 0, 0, 0,
                               ParentOf(Control), reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                               Screen().Instance, Gauge);
    if (Form == nullptr) return H;
    Form->AddChild(Id, std::move(Child));
    ::SendMessageW(H, WM_SETFONT, reinterpret_cast<WPARAM>(Form->Font()), FALSE);
    return H;
}

HFONT FontOf(HWND Control) {
    const TFormWindow* Form = FormWindowOf(::GetParent(Control));
    return Form != nullptr ? Form->Font() : nullptr;
}

// The gauge: a frame, a black bar on white, and "N%" centred, white over the bar, black beside.
void PaintGauge(HDC Dc, const RECT& Client, const TGauge* Gauge, HFONT Font) {
    ::FrameRect(Dc, &Client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    RECT Inner = Client;
    ::InflateRect(&Inner, -1, -1);
    const int Progress = Gauge != nullptr ? Gauge->Progress() : 0;
    const int Filled = (Inner.right - Inner.left) * Progress / 100;
    RECT Bar = Inner, Rest = Inner;
    Bar.right = Inner.left + Filled;
    Rest.left = Bar.right;
    ::FillRect(Dc, &Bar, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::FillRect(Dc, &Rest, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    const std::wstring Text = Wide(Gauge != nullptr ? Gauge->ProgressText() : "0%");
    const TSelection Selected(Dc, Font);
    ::SetBkMode(Dc, TRANSPARENT);
    // The text is drawn twice, each time clipped to one side of the bar's edge.
    for (const auto& [Side, Colour] : {std::pair{Rest, RGB(0, 0, 0)}, {Bar, RGB(255, 255, 255)}}) {
        const TRegion Clip(::CreateRectRgnIndirect(&Side));
        ::SelectClipRgn(Dc, Clip.Get());
        ::SetTextColor(Dc, Colour);
        RECT Box = Inner;
        ::DrawTextW(Dc, Text.c_str(), static_cast<int>(Text.size()), &Box,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        ::SelectClipRgn(Dc, nullptr);
    }
}

// The gauge's window: its gauge arrives with WM_NCCREATE and leaves with the gauge.
LRESULT CALLBACK GaugeProc(HWND H, UINT Message, WPARAM W, LPARAM L) {
    switch (Message) {
    case WM_NCCREATE:
        ::SetWindowLongPtrW(
            H, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(L)->lpCreateParams));
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        auto* Gauge = reinterpret_cast<TGauge*>(::GetWindowLongPtrW(H, GWLP_USERDATA));
        PAINTSTRUCT Paint;
        HDC Dc = ::BeginPaint(H, &Paint);
        RECT Client;
        ::GetClientRect(H, &Client);
        PaintGauge(Dc, Client, Gauge, FontOf(H));
        ::EndPaint(H, &Paint);
        if (Gauge != nullptr) Gauge->Painted();
        return 0;
    }
    default:
        break;
    }
    return ::DefWindowProcW(H, Message, W, L);
}

void RegisterClasses() {
    static bool Done = false;
    if (Done) return;
    Done = true;
    WNDCLASSEXW Form{};
    Form.cbSize = sizeof Form;
    Form.lpfnWndProc = TFormWindow::Proc;
    Form.hInstance = Screen().Instance;
    Form.hIcon = Screen().Icon;
    Form.hIconSm = Screen().Icon;
    Form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    Form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Form.lpszClassName = FormClass;
    ::RegisterClassExW(&Form);
    WNDCLASSEXW Gauge{};
    Gauge.cbSize = sizeof Gauge;
    Gauge.lpfnWndProc = GaugeProc;
    Gauge.hInstance = Screen().Instance;
    Gauge.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    Gauge.lpszClassName = GaugeClass;
    ::RegisterClassExW(&Gauge);
}

// Whatever the program's first use of the layer, the screen and the classes are set up once.
void EnsureStarted() {
    TScreen& S = Screen();
    if (S.Instance != nullptr) return;
    S.Instance = ::GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&Controls);
    S.Dpi = ::GetDeviceCaps(TWindowDc().Get(), LOGPIXELSY);
    if (S.Dpi <= 0) S.Dpi = 96;
    S.Icon = ::LoadIconW(S.Instance, MAKEINTRESOURCEW(IconResource));
    RegisterClasses();
}

void Dispatch(MSG& Msg) {
    HWND Form = Application != nullptr && Application->MainForm != nullptr
                    ? Hwnd(Application->MainForm->Handle())
                    : nullptr;
    // Tab and the arrow keys move between the controls as in a dialog.
    if (Form != nullptr && ::IsDialogMessageW(Form, &Msg)) return;
    ::TranslateMessage(&Msg);
    ::DispatchMessageW(&Msg);
}

} // namespace

// The application.

TApplication::TApplication(int&, char**) {
    // Sharp at every scale, on every monitor: the layout's pixels and the font are scaled from
    // 96 dots per inch. The manifest says so first; this is for a copy that lost it.
    static const auto PerMonitor =
        User32<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT)>("SetProcessDpiAwarenessContext");
    if (PerMonitor == nullptr || !PerMonitor(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        ::SetProcessDPIAware();
    EnsureStarted();
    Application = this;
}

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
}

int TApplication::Run() {
    FRunning = true;
    MSG Msg;
    while (!FTerminated) {
        const BOOL Got = ::GetMessageW(&Msg, nullptr, 0, 0);
        if (Got <= 0) break;
        Dispatch(Msg);
    }
    FRunning = false;
    return 0;
}

void TApplication::Terminate() {
    FTerminated = true;
    // Wakes the loop, which then sees the flag; a nested processing returns to it as usual.
    ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
}

void TApplication::ProcessMessages() {
    MSG Msg;
    while (::PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        if (Msg.message == WM_QUIT) {
            if (Application != nullptr) Application->Terminate();
            break;
        }
        Dispatch(Msg);
    }
}

std::vector<std::string> ProgramArguments(int, char**) {
    std::vector<std::string> Arguments;
    int Count = 0;
    wchar_t** Wide = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
    if (Wide == nullptr) return Arguments;
    for (int I = 1; I < Count; ++I)
        Arguments.push_back(Narrow(Wide[I]));
    ::LocalFree(Wide);
    return Arguments;
}

// The form.

TForm::TForm() {
    EnsureStarted();
    // Taken by the window with its first message, so that it is freed however the creation ends.
    auto Window = std::make_unique<TFormWindow>(*this);
    // A single fixed border with the system menu, minimise and close, and no maximise.
    HWND H = ::CreateWindowExW(
        WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, FormClass, L"",
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, CW_USEDEFAULT,
        CW_USEDEFAULT, 0, 0, nullptr, nullptr, Screen().Instance, &Window);
    if (const TFormWindow* Made = FormWindowOf(H))
        ::SendMessageW(H, WM_SETFONT, reinterpret_cast<WPARAM>(Made->Font()), FALSE);
    FHandle = H;
}

TForm::~TForm() {
    DestroyComponents();
    HWND H = Hwnd(FHandle);
    if (TFormWindow* Window = FormWindowOf(H)) Window->Detach();
    ::DestroyWindow(H);
}

void TForm::SetCaption(const std::string& Caption) {
    ::SetWindowTextW(Hwnd(FHandle), Wide(Caption).c_str());
}

void TForm::SetClientSize(int Width, int Height) {
    if (TFormWindow* Window = FormWindowOf(this)) Window->SetClientSize({Width, Height});
}

void TForm::SetTabOrder(const std::vector<TControl*>& Order) {
    // The Tab key follows the order of the children.
    HWND After = HWND_TOP;
    for (TControl* Control : Order) {
        ::SetWindowPos(Hwnd(Control->Handle()), After, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        After = Hwnd(Control->Handle());
    }
}

void TForm::Show() {
    HWND H = Hwnd(FHandle);
    if (!FShown) {
        FShown = true;
        RECT Work, Frame;
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &Work, 0);
        ::GetWindowRect(H, &Frame);
        const int Width = Frame.right - Frame.left, Height = Frame.bottom - Frame.top;
        ::SetWindowPos(H, nullptr, Work.left + (Work.right - Work.left - Width) / 2,
                       Work.top + (Work.bottom - Work.top - Height) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::ShowWindow(H, SW_SHOW);
    ::UpdateWindow(H);
    if (ActiveControl != nullptr) ActiveControl->SetFocus();
}

void TForm::Close() {
    ::SendMessageW(Hwnd(FHandle), WM_CLOSE, 0, 0);
}

bool TForm::Visible() const {
    return ::IsWindowVisible(Hwnd(FHandle)) != FALSE;
}

// Controls.

TControl::~TControl() {
    HWND H = Hwnd(FHandle);
    if (TFormWindow* Form = FormWindowOf(Owner())) Form->RemoveChild(::GetDlgCtrlID(H));
    // A gauge's window forgets its gauge, which is already gone.
    ::SetWindowLongPtrW(H, GWLP_USERDATA, 0);
    ::DestroyWindow(H);
}

void TControl::SetBounds(const TBounds& B) {
    HWND H = Hwnd(FHandle);
    TFormWindow* Form = FormWindowOf(Owner());
    TChild* Child = Form != nullptr ? Form->Child(::GetDlgCtrlID(H)) : nullptr;
    if (Child == nullptr) {
        const RECT Box = Scale(B, Screen().Dpi);
        ::MoveWindow(H, Box.left, Box.top, Box.right - Box.left, Box.bottom - Box.top, TRUE);
        return;
    }
    Child->Bounds = B;
    Place(H, *Child, Form->Dpi());
}

bool TControl::Enabled() const {
    return ::IsWindowEnabled(Hwnd(FHandle)) != FALSE;
}

void TControl::SetEnabled(bool Enabled) {
    ::EnableWindow(Hwnd(FHandle), Enabled ? TRUE : FALSE);
}

bool TControl::Visible() const {
    return ::IsWindowVisible(Hwnd(FHandle)) != FALSE;
}

void TControl::Show() {
    ::ShowWindow(Hwnd(FHandle), SW_SHOW);
}

void TControl::Hide() {
    HWND H = Hwnd(FHandle);
    // A hidden control keeps no focus: it moves on as Tab would move it.
    if (::GetFocus() == H) ::SendMessageW(::GetParent(H), WM_NEXTDLGCTL, 0, FALSE);
    ::ShowWindow(H, SW_HIDE);
}

void TControl::SetFocus() {
    ::SetFocus(Hwnd(FHandle));
}

TEdit::TEdit(TForm* Owner) : TControl(Owner) {
    HWND H = MakeControl(this, L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
                         {[this](WORD Code) {
                             if (Code == EN_CHANGE && OnChange) OnChange(this);
                         }});
    // No length limit of the box's own.
    ::SendMessageW(H, EM_SETLIMITTEXT, 0, 0);
    FHandle = H;
}

std::string TEdit::Text() const {
    return WindowText(Hwnd(FHandle));
}

void TEdit::SetText(const std::string& NewText) {
    // The box reports the change itself, through its EN_CHANGE.
    if (NewText != Text()) ::SetWindowTextW(Hwnd(FHandle), Wide(NewText).c_str());
}

TButton::TButton(TForm* Owner, const std::string& Caption) : TControl(Owner) {
    FHandle =
        MakeControl(this, L"BUTTON", Caption, BS_PUSHBUTTON | WS_TABSTOP, 0, {[this](WORD Code) {
                        if (Code == BN_CLICKED && OnClick) OnClick(this);
                    }});
}

void TButton::Click() {
    if (Enabled() && OnClick) OnClick(this);
}

TLabel::TLabel(TForm* Owner, const std::string& Caption) : TControl(Owner) {
    FHandle = MakeControl(this, L"STATIC", Caption, SS_LEFT | SS_NOPREFIX);
}

void TLabel::AdjustSize() {
    HWND H = Hwnd(FHandle);
    if (TFormWindow* Form = FormWindowOf(Owner()))
        if (TChild* Child = Form->Child(::GetDlgCtrlID(H))) Child->FitsText = true;
    FitText(H, FontOf(H));
}

TBevel::TBevel(TForm* Owner) : TControl(Owner) {
    // Drawn by the form as the system etches a line: the static's own line fills its height,
    // black in the middle at 150 %.
    FHandle = MakeControl(this, L"STATIC", "", SS_OWNERDRAW);
}

TComboBox::TComboBox(TForm* Owner, const std::vector<std::string>& Items) : TControl(Owner) {
    // Drawn by the form, so that the text stands in the middle of the box at every scale.
    HWND H = MakeControl(this, L"COMBOBOX", "",
                         CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL |
                             WS_TABSTOP,
                         0, {nullptr, true});
    for (const std::string& Item : Items)
        ::SendMessageW(H, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(Item).c_str()));
    // The open list shows up to 8 items.
    ::SendMessageW(H, CB_SETMINVISIBLE, 8, 0);
    ::SendMessageW(H, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    FHandle = H;
}

int TComboBox::ItemIndex() const {
    const LRESULT I = ::SendMessageW(Hwnd(FHandle), CB_GETCURSEL, 0, 0);
    return I == CB_ERR ? -1 : static_cast<int>(I);
}

void TComboBox::SetItemIndex(int Index) {
    HWND H = Hwnd(FHandle);
    const auto Count = static_cast<int>(::SendMessageW(H, CB_GETCOUNT, 0, 0));
    // CB_SETCURSEL sends no notification, so no handler runs.
    ::SendMessageW(H, CB_SETCURSEL, static_cast<WPARAM>(Index >= 0 && Index < Count ? Index : -1),
                   0);
}

TCheckBox::TCheckBox(TForm* Owner, const std::string& Caption) : TControl(Owner) {
    FHandle =
        MakeControl(this, L"BUTTON", Caption, BS_AUTOCHECKBOX | WS_TABSTOP, 0, {[this](WORD Code) {
                        if (Code == BN_CLICKED && OnClick) OnClick(this);
                    }});
}

bool TCheckBox::Checked() const {
    return ::SendMessageW(Hwnd(FHandle), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool NewChecked) {
    if (NewChecked == Checked()) return;
    ::SendMessageW(Hwnd(FHandle), BM_SETCHECK, NewChecked ? BST_CHECKED : BST_UNCHECKED, 0);
    // A change from the program runs the handler as a click does.
    if (OnClick) OnClick(this);
}

void TCheckBox::Click() {
    if (Enabled()) SetChecked(!Checked());
}

TGauge::TGauge(TForm* Owner) : TControl(Owner) {
    FHandle = MakeControl(this, GaugeClass, "", 0, 0, {}, this);
}

void TGauge::SetProgress(int Value) {
    Value = Value < 0 ? 0 : (Value > 100 ? 100 : Value);
    if (Value == FProgress) return;
    FProgress = Value;
    HWND H = Hwnd(FHandle);
    ::InvalidateRect(H, nullptr, FALSE);
    ::UpdateWindow(H);
}

// Dialogs and message boxes.

bool TFileDialog::ExecuteNative() {
    // The filter: one entry, its display text and its pattern, each closed by a NUL.
    std::wstring Filter = Wide(FFilterName);
    Filter += L'\0';
    Filter += Wide(FFilterPattern);
    Filter += L'\0';
    std::wstring Name = Wide(FileName);
    Name.resize(Name.size() > 32768 ? Name.size() + 1 : 32768, L'\0');
    OPENFILENAMEW Dialog{};
    Dialog.lStructSize = sizeof Dialog;
    Dialog.hwndOwner = ParentOf(this);
    Dialog.lpstrFilter = Filter.c_str();
    Dialog.nFilterIndex = 1;
    Dialog.lpstrFile = Name.data();
    Dialog.nMaxFile = static_cast<DWORD>(Name.size());
    // Read-only box hidden, resizable; the file and its folder need not exist, nothing is asked
    // before an existing file is chosen, and no extension is added by the dialog.
    Dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    const BOOL Chosen =
        FKind == TKind::Open ? ::GetOpenFileNameW(&Dialog) : ::GetSaveFileNameW(&Dialog);
    if (!Chosen) return false;
    Name.resize(Name.find(L'\0'));
    FileName = Narrow(Name);
    return true;
}

void MessageDlg(TForm* Owner, const std::string& Text, TMsgDlgType Type, bool CloseAtOnce) {
    // A box that would be closed as soon as shown is one the user never sees.
    if (CloseAtOnce) return;
    const bool Error = Type == TMsgDlgType::Error;
    ::MessageBoxW(Owner != nullptr ? Hwnd(Owner->Handle()) : nullptr, Wide(Text).c_str(),
                  Error ? L"Error" : L"Information",
                  MB_OK | MB_APPLMODAL | (Error ? MB_ICONERROR : MB_ICONINFORMATION));
}

} // namespace tracetext
