// The program's own window, built from its layout by the Windows toolkit: the frame, the
// place, the start screen after its creation handler, the intro's buttons and the Tab chain
// of the input screen.

#include "WindowsTestSupport.h"
#include "form/Layout.h"
#include "form/Unit1.h"
#include "toolkit/Application.h"

#include <gtest/gtest.h>
#include <vector>
#include <windows.h>

namespace {

// Starts the application object and builds the real window anew for each case, then shuts the
// object down again. The cases read the native windows through Widget() rather than asking the
// toolkit, so they check what Windows itself holds.
class WindowsMainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        int argc = 0;
        Application->Initialize(argc, nullptr);
        Application->SetTitle("Wandelwerk");
        Application->CreateForm(Form1, Form1Layout(), Form1Class());
        HandleAllMessages();
    }
    void TearDown() override { Application->Shutdown(); }
};

TEST_F(WindowsMainWindowTest, OpensAsAToolWindowAtItsPlaceShowingTheStartScreen) {
    HWND window = Form1->Widget();
    EXPECT_EQ(TextOf(window),
              "\"Velmora\" -  Programm zum Ersetzen von Fragmenten in beliebigen Dateien.");
    RECT outer{};
    ::GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, 184);
    EXPECT_EQ(outer.top, 168);
    RECT client{};
    ::GetClientRect(window, &client);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height. The outer
    // rectangle above is in screen coordinates and includes the frame.
    EXPECT_EQ(client.right, 638);
    EXPECT_EQ(client.bottom, 408);
    const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrA(window, GWL_EXSTYLE));
    EXPECT_NE(exStyle & WS_EX_TOOLWINDOW, 0u);
    EXPECT_EQ(::GetWindowLongPtrA(window, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);

    for (TControl* shown : std::vector<TControl*>{Form1->Image1, Form1->SpeedButton1}) {
        EXPECT_TRUE(::IsWindowVisible(shown->Widget())) << shown->Name();
    }
    // IsWindowVisible also asks the parents, so a control inside a hidden panel counts as hidden
    // whatever its own flag says.
    for (TControl* hidden : std::vector<TControl*>{
             Form1->Panel1, Form1->Memo1, Form1->Memo2, Form1->Memo3, Form1->Button3, Form1->Panel2,
             Form1->Button4, Form1->Label2, Form1->Label3, Form1->edit2, Form1->Edit3,
             Form1->Button1, Form1->Button2}) {
        EXPECT_FALSE(::IsWindowVisible(hidden->Widget())) << hidden->Name();
    }
}

TEST_F(WindowsMainWindowTest, AhaShowsTheInputScreenWhoseTabChainSkipsTheHiddenPanel) {
    // The focus starts on edit2, so the first Tab leads to Edit3 and the fourth comes back to
    // edit2. A stop in the hidden panel would shift the list.
    const std::vector<HWND> expected = {Form1->Edit3->Widget(), Form1->Button1->Widget(),
                                        Form1->Button2->Widget(), Form1->edit2->Widget()};
    HWND aha = Form1->Button4->Widget();
    std::vector<HWND> visited;
    bool inputShown = false;
    // The key is posted, so it takes effect only once the message queue is handled; that is why
    // pressing and noting are separate steps. GetFocus is asked anew at each press.
    auto pressTab = [] { ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_TAB, 0); };
    auto note = [&] { visited.push_back(::GetFocus()); };
    RunScript({[] { Form1->SpeedButton1Click(nullptr); },
               [aha] { ::PostMessageA(aha, BM_CLICK, 0, 0); },
               [&] {
                   // Kept in a variable and checked after the script has ended. Panel2 must be
                   // gone as well as the input fields shown.
                   inputShown = ::IsWindowVisible(Form1->edit2->Widget()) &&
                                ::IsWindowVisible(Form1->Label2->Widget()) &&
                                !::IsWindowVisible(Form1->Panel2->Widget());
                   EXPECT_EQ(TextOf(Form1->Label2->Widget()), " suchen : ");
                   EXPECT_EQ(TextOf(Form1->Label3->Widget()), " und ersetzen  durch : ");
                   ::SetFocus(Form1->edit2->Widget());
               },
               pressTab, note, pressTab, note, pressTab, note, pressTab, note});
    EXPECT_TRUE(inputShown);
    EXPECT_EQ(visited, expected);
}

} // namespace
