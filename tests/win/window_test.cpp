// The window over the Win32 controls, in the process itself: layout at the screen's scale,
// captions, tab order, handlers, a conversion with its boxes, drops and the locale notice.
#include "engine/decoder.h"
#include "engine/numbertext.h"
#include "engine/reader.h"
#include "engine/writer.h"
#include "strings/strings.h"
#include "support/testsupport.h"
#include "textcode/utf16.h"
#include "ui/handles_win32.h"
#include "ui/main.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

using namespace tracetext;
using namespace tracetext::test;

namespace {

HWND H(const TControl* C) {
    return static_cast<HWND>(C->Handle());
}
HWND H(const TForm* F) {
    return static_cast<HWND>(F->Handle());
}

// The system's scale, where a new window starts.
int SystemDpi() {
    HDC Dc = ::GetDC(nullptr);
    const int D = ::GetDeviceCaps(Dc, LOGPIXELSY);
    ::ReleaseDC(nullptr, Dc);
    return D;
}

int Scale(int Pixels, int Dpi) {
    return ::MulDiv(Pixels, Dpi, 96);
}

// A function of user32 for Windows 10, which the headers for Windows 7 do not declare.
template <typename TFunction> TFunction User32(const char* Name) {
    return reinterpret_cast<TFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), Name)));
}

// A system metric at a scale, as a per-monitor window's controls take it.
int MetricAt(int Index, int Dpi) {
    static const auto ForDpi = User32<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
    return ForDpi(Index, static_cast<UINT>(Dpi));
}

// The scales a monitor commonly has: 100 %, 125 %, 150 % and 200 %.
constexpr int Scales[] = {96, 120, 144, 192};

// The layout at 96 dots per inch, as the window's code states it.
constexpr int ClientWidth = 329, ClientHeight = 162;

// Where a control stands in its form's client area.
RECT InClient(HWND Control) {
    RECT R;
    ::GetWindowRect(Control, &R);
    ::MapWindowPoints(nullptr, ::GetParent(Control), reinterpret_cast<POINT*>(&R), 2);
    return R;
}

std::string Caption(HWND W) {
    wchar_t Text[256] = {};
    ::GetWindowTextW(W, Text, 256);
    return Narrow(Text);
}

// The width of the control's caption in the control's own font.
int TextWidth(HWND W) {
    const std::wstring Text = Wide(Caption(W));
    HDC Dc = ::GetDC(W);
    HGDIOBJ Old = ::SelectObject(Dc, reinterpret_cast<HFONT>(::SendMessageW(W, WM_GETFONT, 0, 0)));
    SIZE Size{};
    ::GetTextExtentPoint32W(Dc, Text.c_str(), static_cast<int>(Text.size()), &Size);
    ::SelectObject(Dc, Old);
    ::ReleaseDC(W, Dc);
    return Size.cx;
}

struct TBoxSeen {
    std::string Title, Text;
};

// Closes every message box that opens on this thread while it lives, recording what each showed.
class TModalCloser {
public:
    TModalCloser() {
        Current = this;
        FHook = ::SetWindowsHookExW(WH_CBT, Hook, nullptr, ::GetCurrentThreadId());
    }
    ~TModalCloser() {
        ::UnhookWindowsHookEx(FHook);
        Current = nullptr;
    }
    std::vector<TBoxSeen> Boxes;
    std::function<void()> OnBox; // runs while each box is up

private:
    static LRESULT CALLBACK Hook(int Code, WPARAM W, LPARAM L) {
        if (Code == HCBT_ACTIVATE && Current != nullptr) {
            auto* Box = reinterpret_cast<HWND>(W);
            wchar_t Class[32] = {};
            ::GetClassNameW(Box, Class, 32);
            if (std::wcscmp(Class, L"#32770") == 0) {
                wchar_t Text[1024] = {};
                ::GetDlgItemTextW(Box, 0xFFFF, Text, 1024);
                Current->Boxes.push_back({Caption(Box), Narrow(Text)});
                if (Current->OnBox) Current->OnBox();
                // Pressed as the user would press "OK", once the box runs its own loop.
                ::PostMessageW(Box, WM_COMMAND, IDOK, 0);
            }
        }
        return ::CallNextHookEx(nullptr, Code, W, L);
    }
    static inline TModalCloser* Current = nullptr;
    HHOOK FHook;
};

// A window as on a first start, shown.
std::unique_ptr<TMainForm> NewWindow() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Vestrel\\tracetext");
    auto F = std::make_unique<TMainForm>();
    F->Show();
    return F;
}

// Files dropped on a window, as the shell hands them over.
WPARAM DropHandle(const std::vector<std::wstring>& Files) {
    std::wstring List;
    for (const std::wstring& File : Files)
        List += File + L'\0';
    List += L'\0';
    HGLOBAL Memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + List.size() * sizeof(wchar_t));
    auto* Drop = static_cast<DROPFILES*>(::GlobalLock(Memory));
    Drop->pFiles = sizeof(DROPFILES);
    Drop->fWide = TRUE;
    std::memcpy(Drop + 1, List.data(), List.size() * sizeof(wchar_t));
    ::GlobalUnlock(Memory);
    return reinterpret_cast<WPARAM>(Memory);
}

} // namespace

namespace {

// Every control where the layout puts it at the scale, each of its edges scaled on its own (so
// that edges that meet at 96 dots per inch meet at every scale), and every caption whole.
void ExpectLayout(const TMainForm* F, int Dpi) {
    SCOPED_TRACE(std::to_string(Dpi) + " dots per inch");
    RECT Client;
    ::GetClientRect(H(F), &Client);
    EXPECT_EQ(Client.right, Scale(ClientWidth, Dpi));
    EXPECT_EQ(Client.bottom, Scale(ClientHeight, Dpi));
    struct {
        const TControl* Control;
        TBounds Bounds;
        const char* Caption;
    } Controls[] = {
        {F->Edit1, {48, 0, 241, 21}, ""},
        {F->Button1, {289, 0, 40, 21}, "Browse"},
        {F->Edit2, {56, 24, 233, 21}, ".txt"},
        {F->Button2, {289, 24, 40, 21}, "Browse"},
        {F->ComboBox1, {84, 78, 69, 21}, "mV"},
        {F->ComboBox2, {48, 102, 105, 21}, "Both channels"},
        {F->ComboBox3, {264, 102, 57, 21}, "TAB"},
        {F->ComboBox4, {264, 78, 57, 21}, DecimalSeparator == ',' ? "," : "."},
        {F->Button3, {0, 137, 75, 25}, "Convert !"},
        {F->CheckBox1, {8, 48, 137, 17}, "Automatic output name"},
        {F->Button4, {0, 137, 75, 25}, "Stop !"},
        {F->Bevel1, {0, 69, 329, 2}, ""},
        {F->Bevel2, {0, 130, 329, 2}, ""},
        {F->Gauge1, {80, 141, 244, 17}, ""},
    };
    for (const auto& C : Controls) {
        const RECT R = InClient(H(C.Control));
        EXPECT_EQ(R.left, Scale(C.Bounds.Left, Dpi)) << C.Caption;
        EXPECT_EQ(R.top, Scale(C.Bounds.Top, Dpi)) << C.Caption;
        EXPECT_EQ(R.right, Scale(C.Bounds.Left + C.Bounds.Width, Dpi)) << C.Caption;
        EXPECT_EQ(R.bottom, Scale(C.Bounds.Top + C.Bounds.Height, Dpi)) << C.Caption;
        EXPECT_EQ(Caption(H(C.Control)), C.Caption);
    }
    // Labels size themselves to their text and keep clear of the control beside them.
    struct {
        const TLabel* Label;
        POINT At;
        const char* Caption;
        const TControl* Beside;
    } Labels[] = {
        {F->Label1, {0, 4}, "Input file:", F->Edit1},
        {F->Label2, {0, 28}, "Output file:", F->Edit2},
        {F->Label3, {8, 81}, "Export data as:", F->ComboBox1},
        {F->Label4, {174, 81}, "Decimal separator:", F->ComboBox4},
        {F->Label5, {8, 105}, "Export:", F->ComboBox2},
        {F->Label6, {174, 105}, "Channel separator", F->ComboBox3},
    };
    for (const auto& L : Labels) {
        const RECT R = InClient(H(L.Label));
        EXPECT_EQ(Caption(H(L.Label)), L.Caption);
        EXPECT_EQ(R.left, Scale(L.At.x, Dpi)) << L.Caption;
        EXPECT_EQ(R.top, Scale(L.At.y, Dpi)) << L.Caption;
        EXPECT_GE(R.right - R.left, TextWidth(H(L.Label))) << L.Caption;
        EXPECT_LE(R.right, InClient(H(L.Beside)).left) << L.Caption;
    }
    for (const TControl* B :
         {static_cast<const TControl*>(F->Button1), static_cast<const TControl*>(F->Button3),
          static_cast<const TControl*>(F->Button4)}) {
        const RECT R = InClient(H(B));
        EXPECT_LE(TextWidth(H(B)), R.right - R.left - 4) << Caption(H(B));
    }
    // The check box's text has the room beside its box, which the system draws at the scale.
    const RECT Box = InClient(H(F->CheckBox1));
    EXPECT_LE(TextWidth(H(F->CheckBox1)) + MetricAt(SM_CXMENUCHECK, Dpi) + 4, Box.right - Box.left);
}

} // namespace

TEST(Win32Window, LayoutAtTheScreensScaleWithEveryCaptionWhole) {
    auto F = NewWindow();
    EXPECT_EQ(Caption(H(F.get())), "tracetext");
    const auto Style = static_cast<DWORD>(::GetWindowLongPtrW(H(F.get()), GWL_STYLE));
    EXPECT_TRUE(Style & WS_MINIMIZEBOX);
    EXPECT_TRUE(Style & WS_SYSMENU);
    EXPECT_FALSE(Style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(Style & WS_THICKFRAME) << "fixed size";
    ExpectLayout(F.get(), SystemDpi());
    EXPECT_TRUE(F->Button3->Visible());
    EXPECT_FALSE(F->Button4->Visible());
}

namespace {

// What the screen shows of a window's client area, pixel by pixel (0x00RRGGBB).
class TScreenshot {
public:
    explicit TScreenshot(HWND Window) : FWindow(Window) {
        ::RedrawWindow(Window, nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        RECT Client;
        ::GetClientRect(Window, &Client);
        FWidth = Client.right;
        FHeight = Client.bottom;
        POINT Origin{0, 0};
        ::ClientToScreen(Window, &Origin);
        BITMAPINFO Info{};
        Info.bmiHeader = {sizeof(BITMAPINFOHEADER), FWidth, -FHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* Bits = nullptr;
        HDC Screen = ::GetDC(nullptr);
        HDC Memory = ::CreateCompatibleDC(Screen);
        HBITMAP Bitmap = ::CreateDIBSection(Memory, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
        HGDIOBJ Old = ::SelectObject(Memory, Bitmap);
        ::BitBlt(Memory, 0, 0, FWidth, FHeight, Screen, Origin.x, Origin.y, SRCCOPY);
        ::GdiFlush();
        const auto* P = static_cast<const std::uint32_t*>(Bits);
        FPixels.assign(P, P + FWidth * FHeight);
        ::SelectObject(Memory, Old);
        ::DeleteObject(Bitmap);
        ::DeleteDC(Memory);
        ::ReleaseDC(nullptr, Screen);
    }
    // The pixel at a point of Control's client area, as a COLORREF; CLR_INVALID outside the
    // window's client area, where nothing of the control shows.
    COLORREF At(HWND Control, int X, int Y) const {
        POINT P{X, Y};
        ::MapWindowPoints(Control, FWindow, &P, 1);
        if (P.x < 0 || P.y < 0 || P.x >= FWidth || P.y >= FHeight) return CLR_INVALID;
        const std::uint32_t Pixel = FPixels[static_cast<std::size_t>(P.y * FWidth + P.x)];
        return RGB(Pixel >> 16 & 0xFF, Pixel >> 8 & 0xFF, Pixel & 0xFF);
    }

private:
    HWND FWindow;
    int FWidth = 0, FHeight = 0;
    std::vector<std::uint32_t> FPixels;
};

std::string Hex(COLORREF C) {
    if (C == CLR_INVALID) return "outside";
    char Text[8];
    std::snprintf(Text, sizeof Text, "%02X%02X%02X", GetRValue(C), GetGValue(C), GetBValue(C));
    return Text;
}

// A move to a monitor of another scale as the system announces it: WM_DPICHANGED with the new
// scale and the rectangle it suggests, the window's frame around the layout at that scale (Wine
// draws the frame at the system's scale whatever the window's). Returns that rectangle.
RECT MoveToScale(const TForm* F, int Dpi) {
    HWND W = H(F);
    RECT Window, Client;
    ::GetWindowRect(W, &Window);
    ::GetClientRect(W, &Client);
    const int FrameWidth = Window.right - Window.left - Client.right;
    const int FrameHeight = Window.bottom - Window.top - Client.bottom;
    // Elsewhere at each scale, so that the place is seen to be taken.
    const int Left = 8 + Dpi / 8, Top = 16 + Dpi / 16;
    RECT Suggested{Left, Top, Left + FrameWidth + Scale(ClientWidth, Dpi),
                   Top + FrameHeight + Scale(ClientHeight, Dpi)};
    ::SendMessageW(W, WM_DPICHANGED, MAKEWPARAM(Dpi, Dpi), reinterpret_cast<LPARAM>(&Suggested));
    return Suggested;
}

// A control's outer frame, every pixel of its rows and columns, in the one colour of its border
// (the theme's corners aside): a frame cut off by the client area's edge, or drawn over by a
// neighbour, shows something else.
void ExpectWholeFrame(const TScreenshot& Shot, HWND Control) {
    // The frame is the window's outer edge, in its non-client area for a box with a client edge.
    RECT Frame;
    ::GetWindowRect(Control, &Frame);
    POINT Origin{Frame.left, Frame.top};
    ::ScreenToClient(Control, &Origin);
    const int Left = Origin.x, Top = Origin.y;
    const int Right = Left + Frame.right - Frame.left - 1;
    const int Bottom = Top + Frame.bottom - Frame.top - 1;
    const COLORREF Border = Shot.At(Control, (Left + Right) / 2, Top);
    EXPECT_NE(Hex(Border), Hex(Shot.At(Control, Left + 3, (Top + Bottom) / 2))) << "no border";
    constexpr int Corner = 3;
    for (int X = Left + Corner; X <= Right - Corner; ++X)
        for (const int Y : {Top, Bottom})
            ASSERT_EQ(Hex(Shot.At(Control, X, Y)), Hex(Border))
                << "row " << Y - Top << ", column " << X - Left;
    for (int Y = Top + Corner; Y <= Bottom - Corner; ++Y)
        for (const int X : {Left, Right})
            ASSERT_EQ(Hex(Shot.At(Control, X, Y)), Hex(Border))
                << "column " << X - Left << ", row " << Y - Top;
}

void ExpectDividersAndListTexts(const TMainForm* F);

} // namespace

// At every scale the dividers are the system's etched line, a shadow and a highlight of one
// pixel each over the face, and the lists' texts stand in the middle of their boxes.
TEST(Win32Window, DividersAreEtchedAndListTextsCentred) {
    auto F = NewWindow();
    for (const int Dpi : Scales) {
        SCOPED_TRACE(std::to_string(Dpi) + " dots per inch");
        MoveToScale(F.get(), Dpi);
        ExpectDividersAndListTexts(F.get());
    }
}

// Every box's frame is whole at every scale: none cut off by the client area's edge ("Convert !"
// and "Stop !" at the bottom, the "Browse" buttons at the right) or by the box beside it.
TEST(Win32Window, EveryFrameIsWholeAtEveryScale) {
    auto F = NewWindow();
    for (const int Dpi : Scales) {
        SCOPED_TRACE(std::to_string(Dpi) + " dots per inch");
        MoveToScale(F.get(), Dpi);
        for (const bool Running : {false, true}) {
            // "Stop !" takes the place of "Convert !" during a run.
            F->Button3->Hide();
            F->Button4->Hide();
            (Running ? F->Button4 : F->Button3)->Show();
            const TScreenshot Shot(H(F.get()));
            for (const TControl* C :
                 {static_cast<const TControl*>(F->Edit1), static_cast<const TControl*>(F->Button1),
                  static_cast<const TControl*>(F->Edit2), static_cast<const TControl*>(F->Button2),
                  static_cast<const TControl*>(F->ComboBox1),
                  static_cast<const TControl*>(F->ComboBox2),
                  static_cast<const TControl*>(F->ComboBox3),
                  static_cast<const TControl*>(F->ComboBox4),
                  static_cast<const TControl*>(Running ? F->Button4 : F->Button3),
                  static_cast<const TControl*>(F->Gauge1)}) {
                SCOPED_TRACE(Caption(H(C)));
                ExpectWholeFrame(Shot, H(C));
            }
        }
    }
}

namespace {

void ExpectDividersAndListTexts(const TMainForm* F) {
    const TScreenshot Shot(H(F));
    const COLORREF Face = ::GetSysColor(COLOR_BTNFACE);
    for (const TControl* Bevel : {F->Bevel1, F->Bevel2}) {
        RECT R;
        ::GetClientRect(H(Bevel), &R);
        for (int Y = 0; Y < R.bottom; ++Y) {
            const COLORREF Expected = Y == 0   ? ::GetSysColor(COLOR_BTNSHADOW)
                                      : Y == 1 ? ::GetSysColor(COLOR_BTNHIGHLIGHT)
                                               : Face;
            for (int X = 0; X < R.right; ++X) {
                const COLORREF Seen = Shot.At(H(Bevel), X, Y);
                ASSERT_EQ(Hex(Seen), Hex(Expected)) << "row " << Y << ", column " << X;
            }
        }
    }
    for (const TComboBox* Box : {F->ComboBox1, F->ComboBox2, F->ComboBox3}) {
        COMBOBOXINFO Info{};
        Info.cbSize = sizeof Info;
        ASSERT_TRUE(::GetComboBoxInfo(H(Box), &Info));
        const RECT Field = Info.rcItem;
        const COLORREF Ground = Shot.At(H(Box), Field.right - 1, Field.top);
        // The rows of the field that hold some of the text's ink.
        int First = -1, Last = -1;
        for (int Y = Field.top; Y < Field.bottom; ++Y)
            for (int X = Field.left; X < Field.right; ++X)
                if (Shot.At(H(Box), X, Y) != Ground) {
                    if (First < 0) First = Y;
                    Last = Y;
                    break;
                }
        const std::string Text = Caption(H(Box));
        ASSERT_GE(First, 0) << Text << ": no text seen";
        const int Above = First - Field.top, Below = Field.bottom - 1 - Last;
        EXPECT_LE(std::abs(Above - Below), 2)
            << Text << ": " << Above << " rows above the text, " << Below << " below";
    }
}

} // namespace

TEST(Win32Window, TabOrder) {
    auto F = NewWindow();
    F->CheckBox1->SetChecked(false);
    F->Button4->Show();
    const TControl* Expected[] = {F->Edit1,     F->Button1,   F->Edit2,     F->Button2,
                                  F->ComboBox1, F->ComboBox2, F->ComboBox3, F->ComboBox4,
                                  F->Button3,   F->CheckBox1, F->Button4};
    HWND W = H(F->Edit1);
    for (const TControl* Next : Expected) {
        EXPECT_EQ(W, H(Next)) << Caption(H(Next));
        W = ::GetNextDlgTabItem(H(F.get()), W, FALSE);
    }
    EXPECT_EQ(::GetFocus(), H(F->Edit1)) << "the first control has the focus";
}

TEST(Win32Window, HandlersAndLists) {
    auto F = NewWindow();
    EXPECT_EQ(F->ComboBox1->ItemIndex(), 1);
    EXPECT_EQ(F->ComboBox4->ItemIndex(), DecimalSeparator == ',' ? 0 : 1);
    EXPECT_FALSE(F->Edit2->Enabled());
    F->Edit1->SetText("C:\\mesures\\\xC3\xA9t\xC3\xA9.rmd");
    EXPECT_EQ(F->Edit2->Text(), "C:\\mesures\\\xC3\xA9t\xC3\xA9.txt");
    F->CheckBox1->Click();
    EXPECT_FALSE(F->CheckBox1->Checked());
    EXPECT_TRUE(F->Edit2->Enabled());
    F->Edit2->SetText("D:\\out.csv");
    F->Edit1->SetText("C:\\other.rmd");
    EXPECT_EQ(F->Edit2->Text(), "D:\\out.csv");
    for (auto [Set, Read] : {std::pair{1, 1}, {2, -1}, {-2, -1}, {0, 0}}) {
        F->ComboBox3->SetItemIndex(Set);
        EXPECT_EQ(F->ComboBox3->ItemIndex(), Read) << Set;
    }
}

namespace {

struct Win32Convert : testing::Test {
    void SetUp() override {
        F = NewWindow();
        F->CheckBox1->SetChecked(false);
        In = Dir.Path("in.rmd");
        Out = Dir.Path("out.txt");
        std::vector<std::uint16_t> Words;
        for (int I = 0; I < 200000; ++I)
            Words.push_back(static_cast<std::uint16_t>(0x0101 + (I % 250) * 0x0101));
        WriteFile(In, WordBytes(Words));
        F->Edit1->SetText(In);
        F->Edit2->SetText(Out);
        F->InputBlockWords = 4096;
    }
    // The engine's own conversion with the window's options, for the bytes to compare with.
    std::string Expected() {
        TBufferedFile Reader;
        EXPECT_TRUE(Reader.Open(In));
        TLineWriter Writer(128);
        Writer.CreateOutput(Dir.Path("expected.txt"));
        Writer.ApplyLineOptions(F->ComboBox1->ItemIndex(), F->ComboBox2->ItemIndex(),
                                F->ComboBox3->ItemIndex(), F->ComboBox4->ItemIndex());
        const bool NoStop = false;
        DecodeAll(Reader, Writer, NoStop);
        Writer.CloseOutput();
        return ReadFile(Dir.Path("expected.txt"));
    }
    // A click on the control, waiting in the queue for the run's first progress report.
    void ClickDuringTheRun(const TControl* Button) {
        ::PostMessageW(H(F.get()), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(H(Button)), BN_CLICKED),
                       reinterpret_cast<LPARAM>(H(Button)));
    }
    TTempDir Dir;
    std::string In, Out;
    std::unique_ptr<TMainForm> F;
};

} // namespace

TEST_F(Win32Convert, WritesTheEnginesBytesAndSaysSo) {
    TModalCloser Closer;
    std::string WhileUp;
    Closer.OnBox = [&] { WhileUp = ReadFile(Out); };
    F->Button3->Click();
    ASSERT_EQ(Closer.Boxes.size(), 1u);
    EXPECT_EQ(Closer.Boxes[0].Title, "Information");
    EXPECT_EQ(Closer.Boxes[0].Text, "Conversion completed successfully.");
    EXPECT_EQ(ReadFile(Out), Expected());
    EXPECT_EQ(WhileUp, ReadFile(Out)) << "the success was said before the file was whole";
    EXPECT_EQ(F->Gauge1->Progress(), 0);
    EXPECT_TRUE(F->Button3->Visible());
}

TEST_F(Win32Convert, RefusesTheInputItselfHoweverSpelt) {
    std::string Spelt = In;
    for (char& C : Spelt)
        if (C == '/') C = '\\';
    Spelt.replace(Spelt.size() - 6, 6, "IN.RMD");
    F->Edit2->SetText(Spelt);
    const std::string Before = ReadFile(In);
    TModalCloser Closer;
    F->Button3->Click();
    ASSERT_EQ(Closer.Boxes.size(), 1u);
    EXPECT_EQ(Closer.Boxes[0].Title, "Error");
    EXPECT_EQ(Closer.Boxes[0].Text, "Unable to create " + Spelt);
    EXPECT_EQ(ReadFile(In), Before);
}

TEST_F(Win32Convert, StopKeepsWhatWasWritten) {
    TModalCloser Closer;
    std::string WhileUp;
    Closer.OnBox = [&] { WhileUp = ReadFile(Out); };
    ClickDuringTheRun(F->Button4);
    F->Button3->Click();
    EXPECT_EQ(WhileUp, ReadFile(Out)) << "the halted box came before the close";
    ASSERT_EQ(Closer.Boxes.size(), 1u);
    EXPECT_EQ(Closer.Boxes[0].Title, "Error");
    EXPECT_EQ(Closer.Boxes[0].Text, "Conversion halted on the user request.");
    const std::string Written = ReadFile(Out), Whole = Expected();
    EXPECT_GT(Written.size(), 0u);
    EXPECT_LT(Written.size(), Whole.size());
    EXPECT_EQ(Whole.compare(0, Written.size(), Written), 0) << "a true prefix";
}

TEST_F(Win32Convert, AFailingCloseShowsOnlyTheProblem) {
    TFaultFileApi Api;
    TScopedFileApi Scope(Api);
    Api.FailCall(TCall::Close, 1, ENOSPC); // the output's, before any box
    TModalCloser Closer;
    F->Button3->Click();
    ASSERT_EQ(Closer.Boxes.size(), 1u);
    EXPECT_EQ(Closer.Boxes[0].Title, "Error");
    EXPECT_EQ(Closer.Boxes[0].Text, MsgConversionProblem.Text);
    EXPECT_EQ(Api.OpenDescriptors(), 0);
    EXPECT_TRUE(F->Button3->Visible());
}

TEST_F(Win32Convert, ACloseDuringTheRunStopsItWithoutABox) {
    TModalCloser Closer;
    ::PostMessageW(H(F.get()), WM_CLOSE, 0, 0);
    F->Button3->Click();
    EXPECT_TRUE(Closer.Boxes.empty());
    EXPECT_TRUE(F->FStopRequested);
    EXPECT_FALSE(F->Visible());
    const std::string Written = ReadFile(Out), Whole = Expected();
    EXPECT_LT(Written.size(), Whole.size());
    EXPECT_EQ(Whole.compare(0, Written.size(), Written), 0);
}

TEST_F(Win32Convert, DropsGoToTheInputBoxExceptDuringARun) {
    F->CheckBox1->SetChecked(true);
    ::SendMessageW(H(F.get()), WM_DROPFILES,
                   DropHandle({L"C:\\data\\first.rmd", L"C:\\data\\second.rmd"}), 0);
    EXPECT_EQ(F->Edit1->Text(), "C:\\data\\first.rmd");
    EXPECT_EQ(F->Edit2->Text(), "C:\\data\\first.txt");
    F->Edit1->SetText(In);
    TModalCloser Closer;
    // Queued before the run, handled inside it: refused.
    ::PostMessageW(H(F.get()), WM_DROPFILES, DropHandle({L"C:\\late.rmd"}), 0);
    F->Button3->Click();
    EXPECT_EQ(F->Edit1->Text(), In);
}

TEST(Win32Window, TheLocaleNoticeReloadsTheDecimalSeparator) {
    auto F = NewWindow();
    int Reloads = 0;
    Application->OnLocaleChange = [&] { ++Reloads; };
    ::SendMessageW(H(F.get()), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
    ::SendMessageW(H(F.get()), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
    ::SendMessageW(H(F.get()), WM_SETTINGCHANGE, 0, 0);
    EXPECT_EQ(Reloads, 1);
    Application->OnLocaleChange = nullptr;
}

namespace {

// Answers one message a new form gets while its window is made with a locale notice to it.
class TNoticeDuring {
public:
    explicit TNoticeDuring(UINT Message) : FMessage(Message) {
        Current = this;
        FHook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, Hook, nullptr, ::GetCurrentThreadId());
    }
    ~TNoticeDuring() {
        ::UnhookWindowsHookEx(FHook);
        Current = nullptr;
    }
    bool Sent = false;

private:
    static LRESULT CALLBACK Hook(int Code, WPARAM W, LPARAM L) {
        const auto* Call = reinterpret_cast<const CWPRETSTRUCT*>(L);
        wchar_t Class[32] = {};
        if (Code == HC_ACTION && Current != nullptr && !Current->Sent &&
            Call->message == Current->FMessage && ::GetClassNameW(Call->hwnd, Class, 32) > 0 &&
            std::wcscmp(Class, L"TracetextForm") == 0) {
            Current->Sent = true;
            ::SendMessageW(Call->hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
        }
        return ::CallNextHookEx(nullptr, Code, W, L);
    }
    static inline TNoticeDuring* Current = nullptr;
    UINT FMessage;
    HHOOK FHook;
};

HFONT FontOf(const TControl* Control) {
    return reinterpret_cast<HFONT>(::SendMessageW(H(Control), WM_GETFONT, 0, 0));
}

} // namespace

// From its first message on, the window's messages are the form's, before its constructor ends.
TEST(Win32Window, MessagesDuringCreationReachTheForm) {
    for (const UINT During : {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}) {
        int Reloads = 0;
        Application->OnLocaleChange = [&] { ++Reloads; };
        {
            const TNoticeDuring Notice(During);
            const TForm Form;
            EXPECT_TRUE(Notice.Sent) << "message " << During;
        }
        EXPECT_EQ(Reloads, 1) << "message " << During;
    }
    Application->OnLocaleChange = nullptr;
}

// The forms alive share one window font, which their controls hold; the last form deletes it.
TEST(Win32Window, TheWindowFontGoesWithTheLastForm) {
    auto First = std::make_unique<TForm>();
    const HFONT Font = FontOf(new TLabel(First.get(), "Input file:"));
    ASSERT_EQ(::GetObjectType(Font), static_cast<DWORD>(OBJ_FONT));
    auto Second = std::make_unique<TForm>();
    EXPECT_EQ(FontOf(new TButton(Second.get(), "Browse")), Font);
    First.reset();
    EXPECT_EQ(::GetObjectType(Font), static_cast<DWORD>(OBJ_FONT)) << "the second form shows it";
    Second.reset();
    EXPECT_EQ(::GetObjectType(Font), 0u) << "deleted";
    TForm Third;
    EXPECT_EQ(::GetObjectType(FontOf(new TLabel(&Third, "Export:"))), static_cast<DWORD>(OBJ_FONT))
        << "made again";
}

namespace {

// The window font at a scale, "MS Sans Serif" 8 point or the dialog face at 10 pixels per 96 dots
// per inch (rounded down), shown by every control; the lists' items a line of it high.
void ExpectFontAt(const TMainForm* F, int Dpi) {
    const HFONT Font = FontOf(F->Edit1);
    LOGFONTW Log{};
    ASSERT_EQ(::GetObjectW(Font, sizeof Log, &Log), static_cast<int>(sizeof Log));
    const bool Designed = std::wcscmp(Log.lfFaceName, L"MS Sans Serif") == 0;
    EXPECT_EQ(Log.lfHeight, Designed ? -::MulDiv(8, Dpi, 72) : -(10 * Dpi / 96))
        << Narrow(Log.lfFaceName);
    const TControl* Controls[] = {F->Edit2,     F->Button1,   F->Button2,   F->Button3,
                                  F->Button4,   F->ComboBox1, F->ComboBox2, F->ComboBox3,
                                  F->ComboBox4, F->CheckBox1, F->Label1,    F->Label2,
                                  F->Label3,    F->Label4,    F->Label5,    F->Label6};
    for (const TControl* C : Controls)
        EXPECT_EQ(FontOf(C), Font) << Caption(H(C));
    TEXTMETRICW Metrics{};
    {
        const TWindowDc Dc;
        const TSelection Selected(Dc.Get(), Font);
        ::GetTextMetricsW(Dc.Get(), &Metrics);
    }
    for (const TComboBox* Box : {F->ComboBox1, F->ComboBox2, F->ComboBox3, F->ComboBox4})
        EXPECT_EQ(::SendMessageW(H(Box), CB_GETITEMHEIGHT, 0, 0), Metrics.tmHeight)
            << Caption(H(Box));
}

} // namespace

// Moved to a monitor of another scale, the window takes the place the system suggests and shows
// its font and its layout at the new scale; the font of the old scale goes with its last form.
TEST(Win32Window, AMoveToAnotherScaleRescalesFontAndLayout) {
    auto F = NewWindow();
    ExpectFontAt(F.get(), SystemDpi());
    const HFONT First = FontOf(F->Edit1);
    const int Away = SystemDpi() == 120 ? 144 : 120;
    for (const int Dpi : {Away, 192, 144, 96, SystemDpi()}) {
        SCOPED_TRACE(std::to_string(Dpi) + " dots per inch");
        const RECT Suggested = MoveToScale(F.get(), Dpi);
        if (Dpi == Away) {
            EXPECT_EQ(::GetObjectType(First), 0u) << "the old scale's font is left behind";
        }
        RECT Window;
        ::GetWindowRect(H(F.get()), &Window);
        EXPECT_EQ(Window.left, Suggested.left);
        EXPECT_EQ(Window.top, Suggested.top);
        EXPECT_EQ(Window.right, Suggested.right);
        EXPECT_EQ(Window.bottom, Suggested.bottom);
        ExpectLayout(F.get(), Dpi);
        ExpectFontAt(F.get(), Dpi);
    }
}

// Asked its size at another scale before a move, the window answers its frame around the layout
// at that scale, so that the client area is the layout's exactly, with no edge cut.
TEST(Win32Window, ItsSizeAtAnotherScaleIsTheLayoutsExactly) {
    const auto ForDpi =
        User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    ASSERT_NE(ForDpi, nullptr);
    auto F = NewWindow();
    HWND W = H(F.get());
    for (const int Dpi : Scales) {
        SIZE Size{};
        ASSERT_TRUE(::SendMessageW(W, WM_GETDPISCALEDSIZE, static_cast<WPARAM>(Dpi),
                                   reinterpret_cast<LPARAM>(&Size)))
            << Dpi;
        RECT Frame{0, 0, Scale(ClientWidth, Dpi), Scale(ClientHeight, Dpi)};
        ForDpi(&Frame, static_cast<DWORD>(::GetWindowLongPtrW(W, GWL_STYLE)), FALSE,
               static_cast<DWORD>(::GetWindowLongPtrW(W, GWL_EXSTYLE)), static_cast<UINT>(Dpi));
        EXPECT_EQ(Size.cx, Frame.right - Frame.left) << Dpi;
        EXPECT_EQ(Size.cy, Frame.bottom - Frame.top) << Dpi;
    }
}

// The manifest, as the system reads it: per monitor where Windows knows it (the frame too from
// Windows 10 1703 on), system-aware before Windows 8.1; and the process is per-monitor aware.
TEST(Win32Window, PerMonitorAwareByItsManifest) {
    const auto Setting = [](const wchar_t* Space, const wchar_t* Name) {
        wchar_t Value[64] = {};
        SIZE_T Written = 0;
        if (!::QueryActCtxSettingsW(0, nullptr, Space, Name, Value, 64, &Written))
            return std::string("?");
        return Narrow(Value);
    };
    EXPECT_EQ(Setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
              "PerMonitorV2, PerMonitor");
    EXPECT_EQ(Setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"),
              "true/pm");
    const auto Context = User32<HANDLE(WINAPI*)()>("GetThreadDpiAwarenessContext");
    const auto Awareness = User32<int(WINAPI*)(HANDLE)>("GetAwarenessFromDpiAwarenessContext");
    ASSERT_NE(Context, nullptr);
    ASSERT_NE(Awareness, nullptr);
    EXPECT_EQ(Awareness(Context()), 2) << "DPI_AWARENESS_PER_MONITOR_AWARE";
}

// A region is deleted once, by whichever owner holds it last.
TEST(Win32Handles, AGdiObjectIsDeletedByItsLastOwner) {
    const HRGN Region = ::CreateRectRgn(0, 0, 4, 4);
    {
        TRegion Made(Region);
        TRegion Moved(std::move(Made));
        EXPECT_FALSE(Made);
        Made = std::move(Moved);
        EXPECT_EQ(Made.Get(), Region);
        EXPECT_EQ(::GetObjectType(Region), static_cast<DWORD>(OBJ_REGION));
    }
    EXPECT_EQ(::GetObjectType(Region), 0u);
}

TEST(Win32Resources, TheExecutableCarriesItsMessagesIconAndVersion) {
    HMODULE Self = ::GetModuleHandleW(nullptr);
    for (const TMessage* M : {&MsgUnableToCreate, &MsgUnableToOpen, &MsgConversionHalted,
                              &MsgConversionCompleted, &MsgConversionProblem}) {
        const wchar_t* Text = nullptr;
        const int Length =
            ::LoadStringW(Self, static_cast<UINT>(M->Id), reinterpret_cast<wchar_t*>(&Text), 0);
        ASSERT_GT(Length, 0) << M->Id;
        EXPECT_EQ(Narrow(std::wstring(Text, static_cast<std::size_t>(Length))), M->Text) << M->Id;
    }
    EXPECT_NE(::LoadIconW(Self, MAKEINTRESOURCEW(1)), nullptr);
    // Every size the shell asks for, each of its own: the group's entries (a width of 0 is 256).
    HRSRC Group = ::FindResourceW(Self, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(Group, nullptr);
    const auto* Directory = static_cast<const BYTE*>(::LockResource(::LoadResource(Self, Group)));
    std::vector<std::pair<int, int>> Sizes;
    const int Count = Directory[4] | Directory[5] << 8;
    for (int I = 0; I < Count; ++I) {
        // GRPICONDIRENTRY: width, height, colours, reserved, planes, bits, bytes, id (14 bytes).
        const BYTE* Entry = Directory + 6 + 14 * I;
        Sizes.emplace_back(Entry[0] == 0 ? 256 : Entry[0], Entry[1] == 0 ? 256 : Entry[1]);
        EXPECT_EQ(Entry[6] | Entry[7] << 8, 32) << "bits per pixel of " << Entry[0];
    }
    EXPECT_EQ(Sizes, (std::vector<std::pair<int, int>>{
                         {16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}}));
    // The image the system picks for each size is of that size: a bitmap's header or a PNG's.
    for (const int Size : {16, 24, 32, 48, 256}) {
        const int Id = ::LookupIconIdFromDirectoryEx(const_cast<BYTE*>(Directory), TRUE, Size, Size,
                                                     LR_DEFAULTCOLOR);
        HRSRC Image = ::FindResourceW(Self, MAKEINTRESOURCEW(Id), RT_ICON);
        ASSERT_NE(Image, nullptr) << Size;
        const auto* Bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(Self, Image)));
        const bool Png = std::memcmp(Bytes, "\x89PNG", 4) == 0;
        const int Width = Png ? Bytes[16] << 24 | Bytes[17] << 16 | Bytes[18] << 8 | Bytes[19]
                              : Bytes[4] | Bytes[5] << 8;
        EXPECT_EQ(Width, Size) << (Png ? "PNG" : "bitmap");
    }
    wchar_t Path[MAX_PATH];
    ::GetModuleFileNameW(Self, Path, MAX_PATH);
    DWORD Ignored = 0;
    std::vector<char> Info(::GetFileVersionInfoSizeW(Path, &Ignored));
    ASSERT_FALSE(Info.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(Path, 0, static_cast<DWORD>(Info.size()), Info.data()));
    const struct {
        const wchar_t* Name;
        std::string Text;
    } Strings[] = {
        {L"ProductName", "tracetext"},
        {L"CompanyName", "Vestrel"},
        {L"FileDescription", "tracetext window tests"},
        {L"FileVersion", TRACETEXT_VERSION},
        {L"ProductVersion", TRACETEXT_VERSION},
        {L"LegalCopyright", "Copyright \xC2\xA9 2026 Vestrel"},
        {L"OriginalFilename", "win_window_tests.exe"},
    };
    for (const auto& S : Strings) {
        wchar_t* Text = nullptr;
        UINT Size = 0;
        const std::wstring Query = std::wstring(L"\\StringFileInfo\\040904B0\\") + S.Name;
        ASSERT_TRUE(
            ::VerQueryValueW(Info.data(), Query.c_str(), reinterpret_cast<void**>(&Text), &Size))
            << Narrow(S.Name);
        EXPECT_EQ(Narrow(Text), S.Text) << Narrow(S.Name);
    }
    VS_FIXEDFILEINFO* Fixed = nullptr;
    UINT Size = 0;
    ASSERT_TRUE(::VerQueryValueW(Info.data(), L"\\", reinterpret_cast<void**>(&Fixed), &Size));
    const std::string Numbers = std::to_string(HIWORD(Fixed->dwProductVersionMS)) + "." +
                                std::to_string(LOWORD(Fixed->dwProductVersionMS)) + "." +
                                std::to_string(HIWORD(Fixed->dwProductVersionLS));
    EXPECT_EQ(Numbers, TRACETEXT_VERSION);
}

int main(int argc, char** argv) {
    TApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
