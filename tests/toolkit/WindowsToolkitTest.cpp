// The Windows backend of the toolkit, on real windows: the form's frame and place, the
// controls' window classes, looks and texts as Windows holds them, the focus, the Tab key in
// the message loop, the pumps, the error box and the end of the session. What every backend
// promises is in ToolkitContractTest.cpp.

#include "TestForm.h"
#include "WindowsTestSupport.h"
#include "system/Locale.h"
#include "toolkit/Application.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/Memo.h"
#include "toolkit/Panel.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

// Clicks of Button1, counted beside the form, which the message loop destroys when it ends;
// a click throws thrownMessage when it is not empty.
int clicks = 0;
std::string thrownMessage;

class WindowsToolkitTest : public testing::Test {
protected:
    void SetUp() override {
        clicks = 0;
        thrownMessage.clear();
        WhenButton1Clicked = [](TTestForm&) {
            ++clicks;
            if (!thrownMessage.empty()) {
                throw std::runtime_error(thrownMessage);
            }
        };
        int argc = 0;
        Application->Initialize(argc, nullptr);
        Application->SetTitle("Wandelwerk");
        Application->CreateForm(form_, TestLayout(), TestClass());
        HandleAllMessages();
    }
    void TearDown() override {
        Application->Shutdown();
        WhenButton1Clicked = nullptr;
    }

    TTestForm* form_ = nullptr;
};

TEST_F(WindowsToolkitTest, FormHasToolWindowFrameAtItsPlace) {
    HWND window = form_->Widget();
    EXPECT_EQ(TextOf(window), TestCaption);
    EXPECT_TRUE(::IsWindowVisible(window));
    RECT outer{};
    ::GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, 184);
    EXPECT_EQ(outer.top, 168);
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 638);
    EXPECT_EQ(client.bottom, 408);
    const auto style = static_cast<DWORD>(::GetWindowLongPtrA(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrA(window, GWL_EXSTYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), DWORD{WS_CAPTION | WS_SYSMENU});
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
    EXPECT_NE(exStyle & WS_EX_TOOLWINDOW, 0u);
    EXPECT_NE(exStyle & WS_EX_APPWINDOW, 0u) << "the task-bar entry";
    // The background colour, read back from the screen in a corner no control covers.
    HDC dc = ::GetDC(window);
    EXPECT_EQ(::GetPixel(dc, 5, 400), RGB(0x00, 0x80, 0x80));
    ::ReleaseDC(window, dc);
}

// A position to ask for. insideWorkArea says that the window fits there, so it has to land exactly
// on left, top.
struct PlaceCase {
    int left, top;
    bool insideWorkArea;
};

class FormPlaceTest : public WindowsToolkitTest, public testing::WithParamInterface<PlaceCase> {};

// A place where the window does not fit moves it just enough to lie inside the work area.
TEST_P(FormPlaceTest, KeepsTheWindowOnTheScreen) {
    const PlaceCase& place = GetParam();
    form_->SetPosition(place.left, place.top);
    RECT area{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    RECT outer{};
    ::GetWindowRect(form_->Widget(), &outer);
    if (place.insideWorkArea) {
        EXPECT_EQ(outer.left, place.left);
        EXPECT_EQ(outer.top, place.top);
    }
    EXPECT_GE(outer.left, area.left);
    EXPECT_GE(outer.top, area.top);
    EXPECT_LE(outer.right, area.right);
    EXPECT_LE(outer.bottom, area.bottom);
    // Moved just enough means that the edge touches the border: with left = 5000 the window's
    // right edge has to equal the work area's right edge, not merely lie within it.
    if (place.left > area.right) {
        EXPECT_EQ(outer.right, area.right);
    }
    if (place.top > area.bottom) {
        EXPECT_EQ(outer.bottom, area.bottom);
    }
}

// One place that fits, one too far right, one too far down, and one beyond the top left corner,
// where only the bounds are checked.
INSTANTIATE_TEST_SUITE_P(Places, FormPlaceTest,
                         testing::Values(PlaceCase{184, 168, true}, PlaceCase{5000, 168, false},
                                         PlaceCase{184, 5000, false},
                                         PlaceCase{-300, -300, false}));

struct ControlCase {
    const char* name;
    const char* windowClass;
    // Holds left, top, width and height, so right and bottom are sizes here and not coordinates.
    RECT place;
    const char* text;
};

class ControlPlaceTest : public WindowsToolkitTest,
                         public testing::WithParamInterface<ControlCase> {};

TEST_P(ControlPlaceTest, IsANativeControlAtItsPlaceWithItsText) {
    const ControlCase& expected = GetParam();
    auto* control = form_->FindControl<TControl>(expected.name);
    ASSERT_NE(control, nullptr);
    HWND window = control->Widget();
    EXPECT_EQ(ClassOf(window), expected.windowClass);
    // PlaceInParent gives coordinates in the direct parent, so Button3 is expected at 200, 72
    // within Panel1 and not at its place on the form. It returns real edges, hence the
    // subtractions for width and height.
    const RECT place = PlaceInParent(window);
    EXPECT_EQ(place.left, expected.place.left);
    EXPECT_EQ(place.top, expected.place.top);
    EXPECT_EQ(place.right - place.left, expected.place.right);
    EXPECT_EQ(place.bottom - place.top, expected.place.bottom);
    EXPECT_EQ(TextOf(window), expected.text);
}

// Places as left, top, width, height.
INSTANTIATE_TEST_SUITE_P(
    Controls, ControlPlaceTest,
    testing::Values(ControlCase{"edit2", "Edit", {40, 152, 233, 21}, ""},
                    ControlCase{"Button1", "Button", {40, 288, 161, 33}, "suchen und ersetzen"},
                    ControlCase{"Panel1", "WandelwerkPanel", {300, 16, 300, 200}, "Panel1"},
                    ControlCase{"Button3", "Button", {200, 72, 89, 33}, "danke"},
                    ControlCase{"Memo1", "Edit", {16, 16, 200, 33}, "Memo1"}));

// A control whose window Windows cannot make (here: its parent's window is gone) is an error
// at once, not a control without a window that fails at its first use.
TEST_F(WindowsToolkitTest, AControlWhoseWindowCannotBeMadeIsAnError) {
    auto panel = std::make_unique<TPanel>(form_);
    ASSERT_TRUE(::DestroyWindow(panel->Widget()));
    try {
        TButton button(panel.get());
        ADD_FAILURE() << "a button was made without its window";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Windows konnte ein Fenster", 0), 0u)
            << error.what();
    }
}

TEST_F(WindowsToolkitTest, LabelShowsItsCaptionOnItsColour) {
    HWND window = form_->Label2->Widget();
    EXPECT_EQ(TextOf(window), " suchen : ");
    form_->Label2->SetCaption(" und ersetzen  durch : ");
    EXPECT_EQ(TextOf(window), " und ersetzen  durch : ");
    // The blue background shows at the label's first pixel, left of its text's blank.
    form_->Repaint();
    HDC dc = ::GetDC(form_->Widget());
    EXPECT_EQ(::GetPixel(dc, 40, 150), RGB(0, 0, 0xFF));
    ::ReleaseDC(form_->Widget(), dc);
}

TEST_F(WindowsToolkitTest, PanelShowsItsBevelAndFace) {
    // Painted first, so that the pixels read below come from a finished panel. The panel is 300 x
    // 200, which puts its last column at 299 and its last row at 199. The points avoid its
    // children: Memo1 covers 16 to 215 across and 16 to 48 down, Button3 200 to 288 and 72 to 104.
    form_->Panel1->Repaint();
    HDC dc = ::GetDC(form_->Panel1->Widget());
    EXPECT_EQ(::GetPixel(dc, 0, 100), RGB(0xFF, 0xFF, 0xFF)) << "left edge: highlight";
    EXPECT_EQ(::GetPixel(dc, 100, 0), RGB(0xFF, 0xFF, 0xFF)) << "top edge: highlight";
    EXPECT_EQ(::GetPixel(dc, 299, 100), RGB(0x80, 0x80, 0x80)) << "right edge: shadow";
    EXPECT_EQ(::GetPixel(dc, 100, 199), RGB(0x80, 0x80, 0x80)) << "bottom edge: shadow";
    EXPECT_EQ(::GetPixel(dc, 5, 190), RGB(0xD4, 0xD0, 0xC8)) << "face";
    ::ReleaseDC(form_->Panel1->Widget(), dc);
}

TEST_F(WindowsToolkitTest, TextsAreBytesOfTheAnsiCodePage) {
    const std::string umlauts = "\xFC"
                                "berarbeite \xE4\xF6\xDF";
    form_->edit2->SetText(umlauts);
    EXPECT_EQ(TextOf(form_->edit2->Widget()), umlauts);
    form_->Memo1->SetText("eins\nzwei");
    ASSERT_TRUE(HandleMessagesUntil([&] {
        return TextOf(form_->Memo1->Widget()).find("zwei") != std::string::npos;
    })) << "waited 30 s for the box to lay out its new text";
    EXPECT_EQ(::SendMessageA(form_->Memo1->Widget(), EM_GETLINECOUNT, 0, 0), 2)
        << "a line break shows as one";
    // The program's own literals are code page 1252 too.
    EXPECT_EQ(std::string("ü"), "\xFC");
}

// Captions are the program's 1252 texts; the window shows them in the ANSI code page, and 932
// lacks the umlauts.
TEST_F(WindowsToolkitTest, CaptionsAreInTheAnsiCodePage) {
    sys::FixLocaleEncoding();
    // A run meant for a certain code page names it in this variable, and the test stops if another
    // one is active; otherwise it would quietly check the wrong branch below.
    if (const char* expected = std::getenv("WANDELWERK_EXPECTED_ACP")) {
        ASSERT_EQ(::GetACP(), static_cast<UINT>(std::atoi(expected)));
    }
    // Code page 932 has neither umlauts nor these quotation marks, so ü is expected as ue, ß as
    // ss, and both marks as plain quotes. Elsewhere the bytes are those of code page 1252.
    const std::string shown = ::GetACP() == 932 ? "Gruesse \"x\""
                                                : "Gr\xFC\xDF"
                                                  "e \xBBx\xAB";
    form_->Button1->SetCaption("Grüße »x«");
    EXPECT_EQ(TextOf(form_->Button1->Widget()), shown);
    form_->Label2->SetCaption("Grüße »x«");
    EXPECT_EQ(TextOf(form_->Label2->Widget()), shown);
    form_->SetCaption("Grüße »x«");
    EXPECT_EQ(TextOf(form_->Widget()), shown);
}

TEST_F(WindowsToolkitTest, HiddenMemoHoldsItsTextBackUntilShown) {
    TMemo& memo = *form_->Memo1;
    memo.Hide();
    // While the box is hidden the text stays with the TMemo and its window remains empty; showing
    // the memo and repainting brings it to the window.
    memo.SetText("zweiter Text");
    EXPECT_EQ(TextOf(memo.Widget()), "") << "a hidden box holds no text of its own";
    memo.Show();
    form_->Repaint();
    EXPECT_EQ(TextOf(memo.Widget()), "zweiter Text");
}

// The texts laid out in one box, as WM_SETTEXT reaches it, and when.
HWND watchedBox = nullptr;
std::vector<std::string> laidOut;
std::vector<std::chrono::steady_clock::time_point> laidOutAt;

LRESULT CALLBACK RecordSetText(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->hwnd == watchedBox && call->message == WM_SETTEXT) {
        laidOut.emplace_back(reinterpret_cast<const char*>(call->lParam));
        laidOutAt.push_back(std::chrono::steady_clock::now());
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// A shown box written far more often than a frame, while an operation lets only painting
// through, lays out at most one text a frame: each the latest written, in the order written,
// and the last one once the operation ends.
TEST_F(WindowsToolkitTest, ShownMemoLaysOutAtMostOneTextAFrame) {
    TMemo& memo = *form_->Memo1;
    memo.Show();
    HandleAllMessages();
    ASSERT_TRUE(::IsWindowVisible(memo.Widget()));
    watchedBox = memo.Widget();
    laidOut.clear();
    laidOutAt.clear();
    const HHOOK hook =
        ::SetWindowsHookExA(WH_CALLWNDPROC, &RecordSetText, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    int written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (laidOut.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        const std::string text = "durchsuche: " + std::to_string(++written);
        memo.SetText(text);
        EXPECT_EQ(memo.Text(), text) << "the text is the latest at once";
        Application->PaintPending();
    }
    const std::size_t duringOperation = laidOut.size();
    const std::string last = "durchsuche: " + std::to_string(written);
    const bool lastShown = HandleMessagesUntil([&] { return TextOf(memo.Widget()) == last; });
    ::UnhookWindowsHookEx(hook);
    ASSERT_GE(duringOperation, 4u)
        << "waited 30 s for the box to show four texts while the operation ran";
    EXPECT_TRUE(lastShown) << "waited 30 s for the box to show the last text written";
    // The box keeps a frame from the end of one layout to the start of the next, give or take
    // the millisecond by which the system's timer may be ahead of the clock read here.
    for (std::size_t i = 1; i < laidOutAt.size(); ++i) {
        EXPECT_GE(laidOutAt[i] - laidOutAt[i - 1], std::chrono::milliseconds(15))
            << "texts " << i - 1 << " and " << i << " were laid out within one frame";
    }
    std::vector<int> numbers;
    for (const std::string& text : laidOut) {
        numbers.push_back(std::stoi(text.substr(12)));
    }
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) &&
                std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end())
        << "in the order written";
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), written);
}

// From edit2 (0) the key goes to Edit3 (1), Button1 (2) and Button2 (3), then into Panel1 (4) to
// Memo1 and Button3, and round to edit2. The panel itself takes no stop. With Button1 hidden and
// Memo1 disabled, the second round is Edit3, Button2, Button3.
TEST_F(WindowsToolkitTest, TabKeyFollowsTheTabOrderAndSkipsHiddenAndDisabled) {
    // The loop destroys the forms when it ends.
    const std::vector<HWND> expected = {
        form_->Edit3->Widget(), form_->Button1->Widget(), form_->Button2->Widget(),
        form_->Memo1->Widget(), form_->Button3->Widget(), form_->edit2->Widget(),
        form_->Edit3->Widget(), form_->Button2->Widget(), form_->Button3->Widget()};
    std::vector<HWND> visited;
    // Posted and not sent, because the message loop has to see the key to move the focus; a sent
    // message would go straight to the window procedure. Posted messages come before timer ticks,
    // so the key is handled by the time the next step notes the focus.
    auto pressTab = [] { ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_TAB, 0); };
    auto note = [&] { visited.push_back(::GetFocus()); };
    RunScript({[&] { ::SetFocus(form_->edit2->Widget()); },
               pressTab,
               note,
               pressTab,
               note,
               pressTab,
               note,
               pressTab,
               note,
               pressTab,
               note,
               pressTab,
               note,
               [&] {
                   form_->Button1->Hide();
                   form_->Memo1->SetEnabled(false);
                   ::SetFocus(form_->edit2->Widget());
               },
               pressTab,
               note,
               pressTab,
               note,
               pressTab,
               note});
    // The windows are gone by now; only the values of their handles are compared.
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(Application->MainForm(), nullptr) << "closing the main form ended the loop";
}

TEST_F(WindowsToolkitTest, DisablingTheFocusedControlParksTheFocusAndEnablingReturnsIt) {
    ::SetFocus(form_->Edit3->Widget());
    form_->Edit3->SetEnabled(false);
    // Edit3 has tab order 1 and Button1 has 2, so the focus moves there.
    EXPECT_EQ(::GetFocus(), form_->Button1->Widget()) << "on to the next tab stop";
    // The focus comes back only because it still rests where disabling had put it; the second half
    // below shows the other case.
    form_->Edit3->SetEnabled(true);
    EXPECT_EQ(::GetFocus(), form_->Edit3->Widget());
    // Once the user has moved the focus elsewhere it stays there.
    form_->Edit3->SetEnabled(false);
    ::SetFocus(form_->edit2->Widget());
    form_->Edit3->SetEnabled(true);
    EXPECT_EQ(::GetFocus(), form_->edit2->Widget());
}

TEST_F(WindowsToolkitTest, HidingTheFocusedControlOrItsPanelMovesTheFocusOn) {
    ::SetFocus(form_->Edit3->Widget());
    form_->Edit3->Hide();
    EXPECT_EQ(::GetFocus(), form_->Button1->Widget());
    ::SetFocus(form_->Button3->Widget());
    // Button3 and Memo1 vanish with their panel, so neither can take the focus. Nothing follows
    // Panel1 in the tab order, and the search starts again at edit2; Edit3 is still hidden from
    // the step above.
    form_->Panel1->Hide();
    EXPECT_EQ(::GetFocus(), form_->edit2->Widget()) << "past the panel's end, round to the start";
}

TEST_F(WindowsToolkitTest, ButtonClickReachesOnClickFromTheMessageLoop) {
    RunScript({[&] { ::PostMessageA(form_->Button1->Widget(), BM_CLICK, 0, 0); },
               [&] { ClickInput(form_->Button1->Widget()); },
               WaitUntil([&] { return clicks == 2; })});
    EXPECT_EQ(clicks, 2) << "waited 30 s for a posted click and a click of the mouse";
}

// The pump's rule is one of time; it is checked on a run in which no call came later than the
// rule expects, as measured around it: a loaded machine may hold the test up past a frame
// now and then, and the run is made again.
TEST_F(WindowsToolkitTest, PumpHandlesPostedMessagesAtMostOncePerInterval) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool checked = false;
    while (!checked && Clock::now() < deadline) {
        HandleAllMessages();
        clicks = 0;
        ::Sleep(110); // a new operation: its first frame handles nothing
        ::PostMessageA(form_->Button1->Widget(), BM_CLICK, 0, 0);
        const auto firstCall = Clock::now();
        Application->PumpMessages();
        const int atFirstCall = clicks;
        ::Sleep(17); // one frame
        const auto frameLater = Clock::now();
        Application->PumpMessages();
        const int oneFrameLater = clicks;
        // Right after a pump, the next calls within the interval do nothing.
        Application->PumpMessages();
        ::PostMessageA(form_->Button1->Widget(), BM_CLICK, 0, 0);
        Application->PumpMessages();
        const auto withinTheFrame = Clock::now();
        const int afterCallsWithinTheFrame = clicks;
        ::Sleep(17); // one frame
        Application->PumpMessages();
        const auto nextFrame = Clock::now();
        const int inTheNextFrame = clicks;
        if (nextFrame - firstCall >= milliseconds(100) ||
            withinTheFrame - frameLater >= milliseconds(16)) {
            continue;
        }
        checked = true;
        EXPECT_EQ(atFirstCall, 0);
        EXPECT_EQ(oneFrameLater, 1);
        EXPECT_EQ(afterCallsWithinTheFrame, 1);
        EXPECT_EQ(inTheNextFrame, 2);
    }
    HandleAllMessages();
    EXPECT_TRUE(checked) << "waited 30 s for a run in which no call came a frame late";
}

TEST_F(WindowsToolkitTest, PaintPendingPaintsButLeavesClicksForTheLoop) {
    ClickInput(form_->Button1->Widget());
    form_->Panel1->SetCaption("neu");
    RECT update{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::GetUpdateRect(form_->Panel1->Widget(), &update, FALSE) &&
           std::chrono::steady_clock::now() < deadline) {
        Application->PaintPending();
        ::Sleep(1);
    }
    EXPECT_FALSE(::GetUpdateRect(form_->Panel1->Widget(), &update, FALSE))
        << "waited 30 s for the panel to be painted";
    EXPECT_EQ(clicks, 0) << "user input waits for the message loop";
    EXPECT_TRUE(HandleMessagesUntil([&] { return clicks == 1; }))
        << "waited 30 s for the click that was waiting";
}

TEST_F(WindowsToolkitTest, PumpMessagesHandlesUserInput) {
    ClickInput(form_->Button1->Widget());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && clicks == 0) {
        Application->PumpMessages();
        ::Sleep(1);
    }
    EXPECT_EQ(clicks, 1) << "waited 30 s for the writer's pump to handle a click of the mouse";
}

// A key pressed on a focused control, through the system's input queue, and what it does.
struct KeyCase {
    const char* name;
    WORD key;
    bool control; // held down with the key
    bool onField; // pressed on edit2 instead of Button1
    int clicks;   // of Button1
};

class KeyOnControlTest : public WindowsToolkitTest, public testing::WithParamInterface<KeyCase> {};

// Builds the whole key press and sends it in one call, so that no other input gets between its
// parts. Control is pressed before the key and released after it; left down, it would change the
// keys of later cases.
void KeyInput(WORD key, bool control) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD code, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    if (control) {
        add(VK_CONTROL, 0);
    }
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    if (control) {
        add(VK_CONTROL, KEYEVENTF_KEYUP);
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Return presses the focused push button as the space bar does, in the message loop and in
// the writer's pump alike; no other key and no other control does anything new.
TEST_P(KeyOnControlTest, PressesOnlyAFocusedButton) {
    const KeyCase& c = GetParam();
    HWND target = c.onField ? form_->edit2->Widget() : form_->Button1->Widget();
    ::SetForegroundWindow(form_->Widget());
    ::SetFocus(target);
    ASSERT_EQ(::GetFocus(), target);
    KeyInput(c.key, c.control);
    // The keys are in the queue once sent; the pump has handled them when none is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           (HIWORD(::GetQueueStatus(QS_KEY)) != 0 || clicks != c.clicks)) {
        Application->PumpMessages();
        ::Sleep(1);
    }
    EXPECT_EQ(HIWORD(::GetQueueStatus(QS_KEY)), 0) << "waited 30 s for the pump to take the keys";
    EXPECT_EQ(clicks, c.clicks) << "in the writer's pump";
    EXPECT_EQ(::GetFocus(), target);

    clicks = 0;
    HWND focusAfter = nullptr;
    RunScript({[&] {
                   ::SetFocus(target);
                   KeyInput(c.key, c.control);
               },
               [] {}, [] {}, [&] { focusAfter = ::GetFocus(); }});
    EXPECT_EQ(clicks, c.clicks) << "in the message loop";
    EXPECT_EQ(focusAfter, target);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyOnControlTest,
                         testing::Values(KeyCase{"Return", VK_RETURN, false, false, 1},
                                         KeyCase{"Space", VK_SPACE, false, false, 1},
                                         KeyCase{"ControlReturn", VK_RETURN, true, false, 0},
                                         KeyCase{"Escape", VK_ESCAPE, false, false, 0},
                                         KeyCase{"Letter", 'A', false, false, 0},
                                         KeyCase{"ReturnOnAField", VK_RETURN, false, true, 0}),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             // The name becomes part of the test's name, so each one has to be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

struct ErrorCase {
    std::string thrown;
    std::string shown;
};

void PrintTo(const ErrorCase& error, std::ostream* out) {
    *out << error.thrown;
}

// A path as long as the program takes one (255 bytes), with no blank to wrap at.
const std::string LongPathMessage = "Die Datei \xBB"
                                    "C:\\users\\jemand\\AppData\\Local\\Wandelwerk\\" +
                                    std::string(120, 'a') + "\\" + std::string(89, 'b') +
                                    ".htm\xAB ist schreibgesch\xFCtzt";

class ErrorBoxTest : public WindowsToolkitTest, public testing::WithParamInterface<ErrorCase> {};

// What the error box showed, read by another thread while the box runs its own loop.
struct SeenBox {
    bool found = false;
    std::string text;
    bool errorIcon = false;
    bool okOnly = false;
    // The text, wrapped as its control wraps it, fits in the control, and the box on the
    // screen's work area.
    bool textFits = false;
    bool boxOnScreen = false;
};

// Whether the static control's text, wrapped between words as the control draws it, needs no
// more room than the control has: a word wider than the control would be cut at its edge.
bool TextFitsIn(HWND control) {
    RECT room{};
    ::GetClientRect(control, &room);
    HDC dc = ::GetDC(control);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(control, WM_GETFONT, 0, 0)));
    const std::string text = TextOf(control);
    RECT needed{0, 0, room.right, 0};
    ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &needed,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return needed.right <= room.right && needed.bottom <= room.bottom;
}

BOOL CALLBACK NoteBoxChild(HWND child, LPARAM seenAddress) {
    auto& seen = *reinterpret_cast<SeenBox*>(seenAddress);
    const std::string windowClass = ClassOf(child);
    const auto style = static_cast<DWORD>(::GetWindowLongPtrA(child, GWL_STYLE));
    if (windowClass == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
        auto icon = reinterpret_cast<HICON>(::SendMessageA(child, STM_GETICON, 0, 0));
        seen.errorIcon = icon == ::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_HAND));
    } else if (windowClass == "Static" && ::IsWindowVisible(child)) {
        seen.text += TextOf(child);
        seen.textFits = TextFitsIn(child);
    } else if (windowClass == "Button" && ::IsWindowVisible(child)) {
        seen.okOnly = ::GetDlgCtrlID(child) == IDOK && TextOf(child) == "OK";
    }
    return TRUE;
}

SeenBox WatchForErrorBox() {
    SeenBox seen;
    // Up to 30 s: the box's own loop may start late on a loaded machine.
    for (int attempt = 0; attempt < 1200 && !seen.found; ++attempt) {
        HWND box = ::FindWindowA("#32770", "Wandelwerk");
        if (box == nullptr || !::IsWindowVisible(box)) {
            ::Sleep(25);
            continue;
        }
        seen.found = true;
        ::EnumChildWindows(box, &NoteBoxChild, reinterpret_cast<LPARAM>(&seen));
        RECT place{}, work{};
        ::GetWindowRect(box, &place);
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        seen.boxOnScreen = place.left >= work.left && place.top >= work.top &&
                           place.right <= work.right && place.bottom <= work.bottom;
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    return seen;
}

TEST_P(ErrorBoxTest, ErrorOfAHandlerShowsInTheErrorBoxAndTheLoopGoesOn) {
    thrownMessage = GetParam().thrown;
    SeenBox seen;
    std::thread watcher;
    RunScript({[&] {
                   watcher = std::thread([&] { seen = WatchForErrorBox(); });
                   ::PostMessageA(form_->Button1->Widget(), BM_CLICK, 0, 0);
               },
               [&] {
                   thrownMessage.clear();
                   ::PostMessageA(form_->Button1->Widget(), BM_CLICK, 0, 0);
               },
               [] {}});
    watcher.join();
    ASSERT_TRUE(seen.found) << "no box captioned Wandelwerk";
    // A long word is broken into lines; nothing of the text is left out.
    std::string joined = seen.text;
    std::erase_if(joined, [](char c) { return c == '\r' || c == '\n'; });
    EXPECT_EQ(joined, GetParam().shown) << seen.text;
    EXPECT_TRUE(seen.textFits) << seen.text;
    EXPECT_TRUE(seen.boxOnScreen);
    EXPECT_TRUE(seen.errorIcon);
    EXPECT_TRUE(seen.okOnly);
    EXPECT_EQ(clicks, 2) << "the loop went on after the box";
}

INSTANTIATE_TEST_SUITE_P(Messages, ErrorBoxTest,
                         testing::Values(ErrorCase{"Datei fehlt", "Datei fehlt."},
                                         ErrorCase{"schon fertig.", "schon fertig."},
                                         ErrorCase{"Gr\xF6\xDF"
                                                   "e 7",
                                                   "Gr\xF6\xDF"
                                                   "e 7."},
                                         ErrorCase{LongPathMessage, LongPathMessage + "."}));

// The end of the session, in a program of its own, since it ends that program.
constexpr const char* SessionSwitch = "--end-session";

// The numbers travel on the child's command line and are cast back in main, so both ends use these
// values.
enum class SessionCase { NoRewrite = 1, RewriteRunning = 2, SessionGoesOn = 3 };

// The file the child's abrupt-end handler writes when it ran.
std::string FinishedMarker() {
    char folder[MAX_PATH];
    ::GetTempPathA(sizeof folder, folder);
    // Contains the process id of the parent, so parallel runs do not share a file. The child would
    // get another id, which is why it is told the path and does not call this function.
    return std::string(folder) + "wandelwerk-session-" + std::to_string(::GetCurrentProcessId());
}

// The child: a form, an end-request handler that ends the program only when no rewrite
// runs, and an abrupt-end handler that notes that it finished the rewrite.
int EndSessionChild(SessionCase which, const std::string& marker) {
    int argc = 0;
    Application->Initialize(argc, nullptr);
    TTestForm* form = nullptr;
    Application->CreateForm(form, TestLayout(), TestClass());
    Application->WatchEndRequests(-1, [which] {
        // With a rewrite running the handler simply returns, which leaves the end of the program
        // to the abrupt-end handler.
        if (which != SessionCase::RewriteRunning) {
            ::ExitProcess(10);
        }
    });
    Application->SetAbruptEndHandler([marker] {
        // The file stays empty; that it exists is the whole message to the parent.
        if (std::FILE* file = std::fopen(marker.c_str(), "w")) {
            std::fclose(file);
        }
    });
    ::SendMessageA(form->Widget(), WM_ENDSESSION, which != SessionCase::SessionGoesOn, 0);
    // SendMessageA returns only after the form has handled WM_ENDSESSION, so this is expected to
    // be reached only when its wParam was false, meaning that the session goes on.
    Application->Shutdown();
    return 0;
}

struct SessionExpectation {
    SessionCase which;
    DWORD exitCode;
    bool rewriteFinished;
};

// Not derived from WindowsToolkitTest, since the parent needs no form; the child sets up its own
// application.
class EndSessionTest : public testing::TestWithParam<SessionExpectation> {};

TEST_P(EndSessionTest, EndOfTheSessionEndsTheProgramAsARequestToEnd) {
    // Deleted before the start, so that a file left by an earlier case cannot pass for one written
    // by this child.
    const std::string marker = FinishedMarker();
    ::DeleteFileA(marker.c_str());
    char program[MAX_PATH];
    ::GetModuleFileNameA(nullptr, program, sizeof program);
    // Gives the child exactly the four arguments main looks for: program, switch, case number and
    // marker. The paths are quoted because they may contain blanks.
    std::string command = "\"" + std::string(program) + "\" " + SessionSwitch + " " +
                          std::to_string(static_cast<int>(GetParam().which)) + " \"" + marker +
                          "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA may write to the command line, so it gets the string's own buffer and not a
    // constant one.
    ASSERT_TRUE(::CreateProcessA(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process));
    // The exit code is final only once the process has ended; the limit of 60 seconds keeps a
    // stuck child from holding up the whole run.
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60'000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    EXPECT_EQ(code, GetParam().exitCode);
    EXPECT_EQ(::GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES,
              GetParam().rewriteFinished);
    ::DeleteFileA(marker.c_str());
}

// SIGTERM is 15, so the running rewrite is expected to end with code 143, and it is the only case
// that leaves a marker.
INSTANTIATE_TEST_SUITE_P(Sessions, EndSessionTest,
                         testing::Values(SessionExpectation{SessionCase::NoRewrite, 10, false},
                                         SessionExpectation{SessionCase::RewriteRunning,
                                                            128 + SIGTERM, true},
                                         SessionExpectation{SessionCase::SessionGoesOn, 0, false}));

} // namespace

int main(int argc, char** argv) {
    // Comes before both branches because Wine reads the setting when the first window opens, and
    // the child opens windows too.
    LeaveWindowsUnmanaged();
    // Checked before the test framework sees the arguments, so a child started by EndSessionTest
    // plays its part and runs no tests of its own.
    if (argc == 4 && std::string(argv[1]) == SessionSwitch) {
        return EndSessionChild(static_cast<SessionCase>(std::stoi(argv[2])), argv[3]);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
