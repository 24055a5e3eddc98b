// The file-open dialog on Windows: the answer's names joined to full paths, the dialog's
// set-up, names the ANSI code page cannot spell, and the real GetOpenFileNameW dialog driven from a
// second thread as a user would drive it, by its name field and its Open button.

#include "toolkit/win32/DialogNames.h"
#include "toolkit/win32/OpenDialogCall.h"

// The other Windows headers need the types of windows.h.
// clang-format off
#include <windows.h>
#include <commdlg.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace std::string_literals;

namespace {

bool NoLeadBytes(unsigned char) {
    return false;
}
// Code page 932's lead bytes.
bool ShiftJisLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

} // namespace

TEST(DialogNamesTest, AnswersBecomeFullPaths) {
    struct Case {
        const char* what;
        std::string answer;
        LeadBytePredicate isLeadByte;
        std::vector<std::string> paths;
    };
    const std::string overflow = "C:\\folder\0"s + std::string(DialogBufferChars - 10, 'a');
    const Case cases[] = {
        {"one file", "C:\\texte\\a.txt\0\0"s, NoLeadBytes, {"C:\\texte\\a.txt"}},
        {"folder and names",
         "C:\\texte\0a.htm\0b.txt\0\0"s,
         NoLeadBytes,
         {"C:\\texte\\a.htm", "C:\\texte\\b.txt"}},
        {"a drive's root folder",
         "C:\\\0a.htm\0b.htm\0\0"s,
         NoLeadBytes,
         {"C:\\a.htm", "C:\\b.htm"}},
        {"a share's root folder",
         "\\\\server\\share\\\0a.htm\0\0"s,
         NoLeadBytes,
         {"\\\\server\\share\\a.htm"}},
        {"names that are full paths",
         "C:\\texte\0D:\\b.txt\0\\\\server\\c.txt\0d.txt\0\0"s,
         NoLeadBytes,
         {"D:\\b.txt", "\\\\server\\c.txt", "C:\\texte\\d.txt"}},
        {"a short name with a colon is no full path",
         "C:\\texte\0a:\\\0b:\\c\0\0"s,
         NoLeadBytes,
         {"C:\\texte\\a:\\", "b:\\c"}},
        {"a folder ending in a two-byte character whose second byte is a backslash",
         "C:\\\x95\x5C\0a.txt\0\0"s,
         ShiftJisLeadByte,
         {"C:\\\x95\x5C\\a.txt"}},
        {"the same bytes as single-byte characters",
         "C:\\\x95\x5C\0a.txt\0\0"s,
         NoLeadBytes,
         {"C:\\\x95\x5C"
          "a.txt"}},
        {"a name left out by the dialog", "\0"s, NoLeadBytes, {}},
        {"no closing double zero in the buffer", overflow, NoLeadBytes, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JoinDialogNames(c.answer, c.isLeadByte), c.paths);
    }
}

TEST(OpenDialogSetupTest, OptionsFilterAndTitleAsWindowsTakesThem) {
    // The options the search sets: several files that must exist, the read-only box shown.
    EXPECT_EQ(OpenFileFlags({ofAllowMultiSelect, ofFileMustExist}),
              static_cast<unsigned long>(OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_ALLOWMULTISELECT |
                                         OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST));
    EXPECT_EQ(OpenFileFlags({ofHideReadOnly, ofEnableSizing}),
              static_cast<unsigned long>(OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                                         OFN_ENABLESIZING));
    EXPECT_EQ(OpenFileFlags({ofReadOnly}),
              static_cast<unsigned long>(OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_READONLY));

    EXPECT_EQ(WindowsFilter("html-dateien|*.htm|textdateien|*.txt|alle dateien|*.*"),
              "html-dateien\0*.htm\0textdateien\0*.txt\0alle dateien\0*.*\0\0"s);
    EXPECT_EQ(WindowsFilter("Bilder|*.jpg;*.bmp|ohne Muster"), "Bilder\0*.jpg;*.bmp\0\0"s);
    EXPECT_EQ(WindowsFilter(""), "");
    // The program's texts are compiled into code page 1252, as the ANSI calls take them.
    EXPECT_EQ(std::string("zu durchsuchende Dateien auswählen:"),
              "zu durchsuchende Dateien ausw\xE4hlen:");
}

namespace {

constexpr char Title[] = "zu durchsuchende Dateien auswählen:";

// A folder of its own in the temporary folder, with a few files; removed afterwards.
class DialogFolder {
public:
    DialogFolder() {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "wandelwerk-dialog-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path_.c_str(), nullptr);
        for (const char* name : Names) {
            std::ofstream(path_ + "\\" + name) << name;
        }
    }
    ~DialogFolder() {
        for (const char* name : Names) {
            DeleteFileA((path_ + "\\" + name).c_str());
        }
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    static constexpr const char* Names[] = {"a.htm", "b.htm", "c.txt"};

private:
    std::string path_;
};

// Plays the user at the dialog from a second thread: waits for it, then runs the steps on
// it; closes it with Cancel if it is still open after a while, so a broken test fails instead
// of hanging.
class DialogUser {
public:
    using Step = std::function<void(HWND dialog)>;
    explicit DialogUser(std::vector<Step> steps)
        : thread_([this, steps = std::move(steps)] { Play(steps); }) {}
    ~DialogUser() { thread_.join(); }
    bool SawDialog() const { return sawDialog_; }

    // The name field, a combo box's edit field in the Explorer style or a plain edit field.
    static HWND NameField(HWND dialog) {
        HWND field = GetDlgItem(dialog, cmb13);
        if (field != nullptr) {
            HWND edit = FindWindowExA(field, nullptr, "Edit", nullptr);
            return edit != nullptr ? edit : field;
        }
        return GetDlgItem(dialog, edt1);
    }
    // The dialog is the wide one: it answers in UTF-16.
    static std::string FolderShown(HWND dialog) {
        wchar_t folder[MAX_PATH] = {};
        SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
        char ansi[MAX_PATH * 2] = {};
        WideCharToMultiByte(CP_ACP, 0, folder, -1, ansi, sizeof ansi, nullptr, nullptr);
        return ansi;
    }
    // Types the text into the name field and presses Open, then waits until the dialog has
    // acted on it.
    static void Enter(HWND dialog, const std::string& text) {
        SendMessageA(NameField(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    }
    static void Cancel(HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); }

private:
    void Play(const std::vector<Step>& steps) {
        const std::string title = Title;
        HWND dialog = nullptr;
        // The first dialog of a Wine server starts its shell, which takes seconds on a busy
        // machine.
        for (int i = 0; i < 1200 && dialog == nullptr; ++i) {
            dialog = FindWindowA("#32770", title.c_str());
            if (dialog == nullptr || !IsWindowVisible(dialog)) {
                dialog = nullptr;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (dialog == nullptr) {
            return;
        }
        sawDialog_ = true;
        for (const Step& step : steps) {
            if (IsWindow(dialog)) {
                step(dialog);
            }
        }
        for (int i = 0; i < 100 && IsWindow(dialog); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (IsWindow(dialog)) {
            Cancel(dialog);
        }
    }

    std::atomic<bool> sawDialog_{false};
    std::thread thread_;
};

OpenFileRequest SearchRequest() {
    OpenFileRequest request;
    request.title = Title;
    request.filter = "html-dateien|*.htm|textdateien|*.txt|alle dateien|*.*";
    request.filterIndex = 1;
    request.options = {ofAllowMultiSelect, ofFileMustExist};
    return request;
}

} // namespace

TEST(WindowsOpenDialogTest, TypedFolderAndQuotedNamesComeBackAsFullPaths) {
    DialogFolder folder;
    std::optional<std::vector<std::string>> chosen;
    {
        DialogUser user({[&](HWND dialog) { DialogUser::Enter(dialog, folder.Path()); },
                         [&](HWND dialog) { DialogUser::Enter(dialog, "\"a.htm\" \"c.txt\""); }});
        chosen = ShowOpenFileDialog(SearchRequest());
    }
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen,
              (std::vector<std::string>{folder.Path() + "\\a.htm", folder.Path() + "\\c.txt"}));
}

TEST(WindowsOpenDialogTest, OneTypedFullPathComesBackAsItIs) {
    DialogFolder folder;
    std::optional<std::vector<std::string>> chosen;
    {
        DialogUser user(
            {[&](HWND dialog) { DialogUser::Enter(dialog, folder.Path() + "\\b.htm"); }});
        chosen = ShowOpenFileDialog(SearchRequest());
    }
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, std::vector<std::string>{folder.Path() + "\\b.htm"});
}

// The next showing opens in the folder of the file last chosen, with its name in the name
// field and the first filter pair preselected whatever the index asks; a cancel gives no
// files.
TEST(WindowsOpenDialogTest, OpensWhereTheLastChoiceWasAndCancelGivesNothing) {
    DialogFolder folder;
    std::string shownFolder, shownName;
    LRESULT filterShown = -1;
    std::optional<std::vector<std::string>> chosen{std::vector<std::string>{"stale"}};
    {
        DialogUser user({[&](HWND dialog) {
            shownFolder = DialogUser::FolderShown(dialog);
            char name[MAX_PATH] = {};
            GetWindowTextA(DialogUser::NameField(dialog), name, MAX_PATH);
            shownName = name;
            filterShown = SendMessageA(GetDlgItem(dialog, cmb1), CB_GETCURSEL, 0, 0);
            DialogUser::Cancel(dialog);
        }});
        OpenFileRequest request = SearchRequest();
        request.fileName = folder.Path() + "\\c.txt";
        request.filterIndex = 7;
        chosen = ShowOpenFileDialog(request);
        EXPECT_TRUE(user.SawDialog());
    }
    EXPECT_FALSE(chosen.has_value());
    EXPECT_EQ(shownFolder, folder.Path());
    EXPECT_EQ(shownName, "c.txt");
    EXPECT_EQ(filterShown, 0);
}

// More names than the answer's buffer holds: the showing fails and gives no files, as a
// cancel does. Windows says so (FNERR_BUFFERTOOSMALL); Wine reports success with the answer
// cut at the buffer's end, which only the missing closing double zero gives away.
TEST(WindowsOpenDialogTest, ChoiceLargerThanTheBufferGivesNoFiles) {
    DialogFolder folder;
    // Names of 200 characters, so the longest path stays within MAX_PATH.
    std::vector<std::string> names;
    std::string typed;
    for (std::size_t i = 0; typed.size() <= DialogBufferChars + 1000; ++i) {
        std::string name = std::to_string(i) + std::string(200 - 4 - std::to_string(i).size(), 'n');
        name += ".htm";
        std::ofstream(folder.Path() + "\\" + name) << i;
        names.push_back(name);
        typed += "\"" + name + "\" ";
    }
    std::optional<std::vector<std::string>> chosen;
    {
        DialogUser user({[&](HWND dialog) { DialogUser::Enter(dialog, folder.Path()); },
                         [&](HWND dialog) { DialogUser::Enter(dialog, typed); }});
        chosen = ShowOpenFileDialog(SearchRequest());
        EXPECT_TRUE(user.SawDialog());
    }
    EXPECT_FALSE(chosen.has_value()) << chosen->size() << " files";
    for (const std::string& name : names) {
        DeleteFileA((folder.Path() + "\\" + name).c_str());
    }
}

// A name the ANSI code page cannot spell: the ANSI dialog would hand it back with "?" or a
// look-alike ("Lodz.htm" for "Łódź.htm"), which names no file or another one. The choice is
// refused whole, with a message that names the file and its characters.
TEST(DialogNamesTest, NamesTheCodePageCannotSpellAreRefused) {
    struct Case {
        const char* what;
        std::wstring answer;
        const char* named;
    };
    const Case cases[] = {
        {"a chosen name", L"C:\\texte\0a.htm\0\u0141\u00F3d\u017A.htm\0\0"s,
         "Der Name »C:\\texte\\?ód?.htm« hat Zeichen, die Windows hier (Codepage 1252) nicht "
         "schreiben kann: "
         "U+0141, U+017A."},
        {"the folder", L"C:\\\u65E5\u672C\0a.htm\0\0"s, "»C:\\??«"},
        {"one full path", L"C:\\\u0394.txt\0\0"s, "»C:\\?.txt«"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            AnsiDialogAnswer(c.answer);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what())
                          .find("lässt die Datei unberührt; bitte benennen Sie sie um"),
                      std::string::npos);
        }
    }
    // Names the code page spells come back in it, umlauts and all.
    EXPECT_EQ(AnsiDialogAnswer(L"C:\\Texte\0\u00C4nderung.htm\0b.htm\0\0"s),
              (std::vector<std::string>{"C:\\Texte\\\xC4nderung.htm", "C:\\Texte\\b.htm"}));
    EXPECT_TRUE(AnsiDialogAnswer(L"C:\\cut\0a.htm"s).empty());
}

TEST(WindowsOpenDialogTest, ChosenNameOutsideTheCodePageIsRefusedNamingIt) {
    DialogFolder folder;
    const std::wstring wideFolder(folder.Path().begin(), folder.Path().end());
    const std::wstring name = L"\u0141\u00F3d\u017A.htm";
    // The look-alike the ANSI dialog would give instead.
    std::ofstream(folder.Path() + "\\Lodz.htm") << "andere Datei";
    HANDLE file = CreateFileW((wideFolder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    std::string refusal;
    {
        DialogUser user({[&](HWND dialog) { DialogUser::Enter(dialog, folder.Path()); },
                         [&](HWND dialog) {
                             const std::wstring typed = L"\"a.htm\" \"" + name + L"\"";
                             SendMessageW(DialogUser::NameField(dialog), WM_SETTEXT, 0,
                                          reinterpret_cast<LPARAM>(typed.c_str()));
                             SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                          reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
                         }});
        try {
            ShowOpenFileDialog(SearchRequest());
        } catch (const std::runtime_error& error) {
            refusal = error.what();
        }
        EXPECT_TRUE(user.SawDialog());
    }
    EXPECT_NE(refusal.find("»" + folder.Path() + "\\?ód?.htm«"), std::string::npos) << refusal;
    DeleteFileW((wideFolder + L"\\" + name).c_str());
    DeleteFileA((folder.Path() + "\\Lodz.htm").c_str());
}
