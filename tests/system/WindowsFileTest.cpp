/*
 * Checks sys::File, the folder functions, the error texts and the locale of the Windows build
 * against the real system. Many tests bind a name in a TempFolder, act through one or two File
 * objects and then look at the bytes on disk or at the InOutError raised. Two File objects on one
 * name play two openers when locks, identity and birth are checked. Errors carry a number together
 * with its numbering, because one number means different things as an errno and as a Windows
 * error.
 */
#include "system/File.h"
#include "system/FileId.h"
#include "system/FileSeam.h"
#include "system/Folders.h"
#include "system/InOutError.h"
#include "system/Locale.h"
#include "system/win32/SystemError.h"
#include "tests/support/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <windows.h>

namespace {

using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;
using Kind = sys::InOutErrorKind;
using Numbering = sys::ErrorNumbering;

// A name in the folder as Windows writes it, with backslashes only.
std::string In(const TempFolder& folder, const std::string& name) {
    return folder.Path() + "\\" + name;
}

// A handle of another opener, closed when the case ends.
struct OtherOpener {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~OtherOpener() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
};

// One refusal. prepare makes the obstacle and returns the name to open; a handle that must stay
// open goes into the OtherOpener, which the test keeps alive.
struct RefusalCase {
    const char* title;
    std::function<std::string(const TempFolder&, OtherOpener&)> prepare;
    Kind kind;
    int number;               // GetLastError's
    std::string messageStart; // the name, in »«, follows
};

// The texts for MissingFolder and HeldWithoutWriteSharing stop before the reason in brackets; the
// test checks only how the message starts and ends.
const RefusalCase RefusalCases[] = {
    {"MissingFile", [](const TempFolder& f, OtherOpener&) { return In(f, "nichts.txt"); },
     Kind::FileNotFound, ERROR_FILE_NOT_FOUND, "Datei nicht gefunden: "},
    {"MissingFolder", [](const TempFolder& f, OtherOpener&) { return In(f, "weg\\a.txt"); },
     Kind::InvalidName, ERROR_PATH_NOT_FOUND, "Ungültiger Dateiname"},
    {"ReadOnlyAttribute",
     [](const TempFolder& f, OtherOpener&) {
         const std::string path = In(f, "nur-lesen.txt");
         WriteBytes(path, "fest");
         ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
         return path;
     },
     Kind::AccessDenied, ERROR_ACCESS_DENIED, "Zugriff verweigert: "},
    {"Folder",
     [](const TempFolder& f, OtherOpener&) {
         const std::string path = In(f, "ordner");
         ::CreateDirectoryA(path.c_str(), nullptr);
         return path;
     },
     Kind::AccessDenied, ERROR_ACCESS_DENIED, "Zugriff verweigert: "},
    {"Device", [](const TempFolder&, OtherOpener&) { return std::string("NUL"); },
     Kind::AccessDenied, ERROR_ACCESS_DENIED, "Zugriff verweigert: "},
    {"HeldWithoutWriteSharing",
     [](const TempFolder& f, OtherOpener& other) {
         const std::string path = In(f, "gesperrt.txt");
         WriteBytes(path, "belegt");
         // This opener shares reading only, so a later open that asks to write fails with
         // ERROR_SHARING_VIOLATION, number 32, for as long as the handle lives.
         other.handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         return path;
     },
     Kind::Other, ERROR_SHARING_VIOLATION, "Ein-/Ausgabefehler 32 ("},
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, OpenExistingRaisesTheSystemsNumberAndLeavesNothingOpen) {
    TempFolder folder;
    // Declared after folder and so destroyed before it: the handle is closed while the folder
    // still stands.
    OtherOpener other;
    const std::string name = GetParam().prepare(folder, other);
    sys::File file;
    file.Bind(name);
    try {
        file.OpenExisting();
        FAIL() << "opened";
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Kind(), GetParam().kind);
        EXPECT_EQ(error.Number(), GetParam().number);
        EXPECT_EQ(error.Numbering(), Numbering::WindowsError);
        const std::string message = error.what();
        EXPECT_EQ(message.rfind(GetParam().messageStart, 0), 0u) << message;
        EXPECT_TRUE(message.ends_with("»" + name + "«")) << message;
    }
    // The attribute reset that follows matters for the read-only case, since Windows does not
    // delete a read-only file. For a name that does not exist the call fails, which is ignored.
    EXPECT_FALSE(file.IsOpen());
    ::SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Names, RefusalTest, testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.title); });

struct SystemErrorCase {
    unsigned long error;
    Kind kind;
    std::string messageStart; // the name, in »«, follows
};

class SystemErrorTest : public testing::TestWithParam<SystemErrorCase> {};

TEST_P(SystemErrorTest, CarriesKindTheSystemsNumberAndMessage) {
    try {
        sys::RaiseSystemError(GetParam().error, "C:\\x\\a.txt");
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Kind(), GetParam().kind);
        // Number must be the Windows number even where the text shows another:
        // ERROR_ALREADY_EXISTS is 183 here, while its message says 17.
        EXPECT_EQ(error.Number(), static_cast<int>(GetParam().error));
        EXPECT_EQ(error.Numbering(), Numbering::WindowsError);
        const std::string message = error.what();
        EXPECT_EQ(message.rfind(GetParam().messageStart, 0), 0u) << message;
        EXPECT_TRUE(message.ends_with(": »C:\\x\\a.txt«")) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowsErrors, SystemErrorTest,
    testing::Values(
        SystemErrorCase{ERROR_FILE_NOT_FOUND, Kind::FileNotFound, "Datei nicht gefunden: »"},
        SystemErrorCase{ERROR_PATH_NOT_FOUND, Kind::InvalidName,
                        "Ungültiger Dateiname (ein Teil des Pfades ist kein Ordner): »"},
        SystemErrorCase{ERROR_TOO_MANY_OPEN_FILES, Kind::TooManyOpenFiles,
                        "Zu viele geöffnete Dateien: »"},
        SystemErrorCase{ERROR_ACCESS_DENIED, Kind::AccessDenied, "Zugriff verweigert: »"},
        SystemErrorCase{ERROR_FILE_EXISTS, Kind::AlreadyExists,
                        "Ein-/Ausgabefehler 17 (Datei existiert bereits): »"},
        SystemErrorCase{ERROR_ALREADY_EXISTS, Kind::AlreadyExists,
                        "Ein-/Ausgabefehler 17 (Datei existiert bereits): »"},
        SystemErrorCase{ERROR_SHARING_VIOLATION, Kind::Other, "Ein-/Ausgabefehler 32 ("},
        SystemErrorCase{ERROR_DISK_FULL, Kind::Other, "Ein-/Ausgabefehler 112 ("},
        SystemErrorCase{ERROR_INVALID_NAME, Kind::Other, "Ein-/Ausgabefehler 123 ("}));

// The C library's numbers that the program raises itself keep their own kinds here too, and
// say that they are errnos: EIO is 5 and EINTR 4, as ERROR_ACCESS_DENIED and
// ERROR_TOO_MANY_OPEN_FILES are. Told again with another message, each keeps its numbering.
TEST(WindowsFileTest, CLibraryNumbersKeepTheirKindsBesideWindowsNumbers) {
    const struct {
        int errnoValue;
        DWORD windowsError;
    } sameNumbers[] = {{EIO, ERROR_ACCESS_DENIED}, {EINTR, ERROR_TOO_MANY_OPEN_FILES}};
    for (const auto& same : sameNumbers) {
        // The test means something only while the two numbers are equal, so this is asserted
        // first: EIO and ERROR_ACCESS_DENIED are both 5.
        ASSERT_EQ(same.errnoValue, static_cast<int>(same.windowsError));
        try {
            sys::RaiseInOutError(same.errnoValue, "a");
        } catch (const sys::InOutError& error) {
            EXPECT_EQ(error.Kind(), Kind::Other) << error.what();
            EXPECT_EQ(error.Number(), same.errnoValue);
            EXPECT_EQ(error.Numbering(), Numbering::Errno);
            // Builds a new error from the old one with the text "b"; the numbering has to come
            // along, or 5 would be read as the other system's error.
            EXPECT_EQ(sys::InOutError(error, "b").Numbering(), Numbering::Errno);
        }
        try {
            sys::RaiseSystemError(same.windowsError, "a");
        } catch (const sys::InOutError& error) {
            EXPECT_NE(error.Kind(), Kind::Other) << error.what();
            EXPECT_EQ(error.Number(), same.errnoValue);
            EXPECT_EQ(error.Numbering(), Numbering::WindowsError);
            EXPECT_EQ(sys::InOutError(error, "b").Numbering(), Numbering::WindowsError);
        }
    }
}

TEST(WindowsFileTest, OpenOrCreateCreatesAMissingFileAndKeepsAnExistingOne) {
    TempFolder folder;
    WriteBytes(In(folder, "alt.txt"), "bleibt so");
    sys::File file;
    file.Bind(In(folder, "alt.txt"));
    file.OpenOrCreate();
    EXPECT_EQ(file.Size(), 9u);
    file.Close();
    EXPECT_EQ(ReadBytes(In(folder, "alt.txt")), "bleibt so");
    file.Bind(In(folder, "neu.txt"));
    file.OpenOrCreate();
    file.Close();
    EXPECT_TRUE(std::filesystem::exists(In(folder, "neu.txt")));
}

// The journal retries under another name only when the name is taken.
TEST(WindowsFileTest, CreateExclusiveRefusesAnExistingNameAsExisting) {
    TempFolder folder;
    WriteBytes(In(folder, "da"), "");
    sys::File file;
    file.Bind(In(folder, "da"));
    try {
        file.CreateExclusive();
        FAIL() << "created";
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Kind(), Kind::AlreadyExists);
        EXPECT_EQ(error.Number(), ERROR_FILE_EXISTS);
        EXPECT_EQ(error.Numbering(), Numbering::WindowsError);
    }
}

TEST(WindowsFileTest, ReadWriteRoundTripCarriesEveryByteValue) {
    TempFolder folder;
    std::string bytes(70'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Since 7 is odd, each full run of 256 bytes holds every value once, so line ends and zero
        // bytes are among them. i / 256 shifts the pattern by one per run: byte 0 is 0 and byte
        // 256 is (1792 + 1) & 255 = 1. Two neighbouring runs that changed places would therefore
        // show.
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    }
    sys::File file;
    file.Bind(In(folder, "alle.bin"));
    file.OpenOrCreate();
    file.Write(bytes.data(), bytes.size());
    file.Rewind();
    // Ten spare bytes keep the last request above zero, so the closing 0 from Read means the end
    // of the file and not an empty request.
    std::string back(bytes.size() + 10, 'x');
    std::size_t got = 0;
    // When each read is filled, this gets 50,000 bytes, then 20,000 of the 20,010 asked for, then
    // 0 of 10, which ends the loop.
    while (const std::size_t n =
               file.Read(back.data() + got, std::min<std::size_t>(50'000, back.size() - got))) {
        got += n;
    }
    file.Close();
    EXPECT_EQ(back.substr(0, got), bytes);
    EXPECT_EQ(ReadBytes(In(folder, "alle.bin")), bytes);
}

TEST(WindowsFileTest, ShortWriteIsCompleted) {
    TempFolder folder;
    sys::FileSeam seam;
    // Only the first write is cut, to 3 bytes; the second brings the other 7, hence writeCalls is
    // 2.
    seam.shortWrite = 1;
    seam.shortWriteBytes = 3;
    sys::ActiveFileSeam = &seam;
    sys::File file;
    file.Bind(In(folder, "kurz.txt"));
    file.OpenOrCreate();
    file.Write("abcdefghij", 10);
    file.Close();
    sys::ActiveFileSeam = nullptr;
    EXPECT_EQ(seam.writeCalls, 2);
    EXPECT_EQ(ReadBytes(In(folder, "kurz.txt")), "abcdefghij");
}

// Reserving less than the file holds must not cut it, as an allocation size below the length
// would.
TEST(WindowsFileTest, ReserveKeepsLengthAndContent) {
    TempFolder folder;
    WriteBytes(In(folder, "f"), "12345");
    sys::File file;
    file.Bind(In(folder, "f"));
    file.OpenExisting();
    // Asks first for 1,048,576 bytes and then for 2, which is less than the 5 in the file; the
    // length must be 5 after each.
    for (const std::uint64_t size : {std::uint64_t{1} << 20, std::uint64_t{2}}) {
        file.Reserve(size);
        EXPECT_EQ(file.Size(), 5u);
    }
    file.Close();
    EXPECT_EQ(ReadBytes(In(folder, "f")), "12345");
}

TEST(WindowsFileTest, TruncateLeavesThePositionWhereItWas) {
    TempFolder folder;
    sys::File file;
    file.Bind(In(folder, "t"));
    file.OpenOrCreate();
    file.Write("abcdef", 6);
    // Cuts the file to "abc" but leaves the position at 6, past the new end.
    file.Truncate(3);
    EXPECT_EQ(file.Size(), 3u);
    // Lands at offset 6, so bytes 3 to 5 become zeros and the file is 7 bytes long.
    file.Write("Z", 1);
    file.Close();
    EXPECT_EQ(ReadBytes(In(folder, "t")), std::string("abc\0\0\0Z", 7));
}

TEST(WindowsFileTest, WriteLockRefusesASecondHandleUntilTheFirstCloses) {
    TempFolder folder;
    WriteBytes(In(folder, "l"), "inhalt");
    sys::File first, second;
    first.Bind(In(folder, "l"));
    second.Bind(In(folder, "l"));
    first.OpenExisting();
    // Both opens must succeed: the handles share the file, and only the lock decides who may
    // write.
    second.OpenExisting();
    first.LockForWriting();
    EXPECT_FALSE(second.TryLockForWriting());
    try {
        second.LockForWriting();
        FAIL() << "locked twice";
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Kind(), Kind::Other);
        // The refusal carries EBUSY as an errno, not a Windows number, and its text has no number
        // at all.
        EXPECT_EQ(error.Number(), EBUSY);
        EXPECT_EQ(error.Numbering(), Numbering::Errno);
        EXPECT_EQ(std::string(error.what()), "Die Datei »" + (In(folder, "l")) +
                                                 "« wird gerade von einem anderen Programm "
                                                 "bearbeitet; sie wurde nicht überschrieben");
    }
    first.Close();
    EXPECT_TRUE(second.TryLockForWriting());
    second.Close();
}

// A journal's lock, held by one handle, refuses the other either lock and leaves the journal's
// bytes readable through it; Windows keeps them from every other handle under a whole-file
// lock (Wine does not).
TEST(WindowsFileTest, JournalLockLeavesTheBytesReadableAndRefusesEitherLock) {
    TempFolder folder;
    WriteBytes(In(folder, "j"), "records");
    // One round per kind of lock in the holder's hand. The other handle is refused both kinds in
    // either round, so the two locks exclude each other and themselves.
    for (const bool holderLeavesReadable : {true, false}) {
        sys::File holder, other;
        holder.Bind(In(folder, "j"));
        other.Bind(In(folder, "j"));
        holder.OpenOwn();
        other.OpenOwn();
        // If the holder got no lock, the refusals below would prove nothing, so the test stops
        // here.
        ASSERT_TRUE(holderLeavesReadable ? holder.TryLockLeavingReadable()
                                         : holder.TryLockForWriting());
        EXPECT_FALSE(other.TryLockLeavingReadable()) << holderLeavesReadable;
        EXPECT_FALSE(other.TryLockForWriting()) << holderLeavesReadable;
        // Reading is checked in the first round only: the whole-file lock makes no promise that
        // other handles can read.
        if (holderLeavesReadable) {
            char bytes[7] = {};
            EXPECT_EQ(other.Read(bytes, sizeof bytes), sizeof bytes);
            EXPECT_EQ(std::string(bytes, sizeof bytes), "records");
        }
        holder.Close();
        EXPECT_TRUE(other.TryLockLeavingReadable());
        other.Close();
    }
}

TEST(WindowsFileTest, IdentityTellsFilesApartAndShowsAChange) {
    TempFolder folder;
    // Both files have the same content, so neither size nor bytes can tell them apart, only the
    // inode.
    WriteBytes(In(folder, "a"), "eins");
    WriteBytes(In(folder, "b"), "eins");
    sys::File a, sameA, b;
    a.Bind(In(folder, "a"));
    sameA.Bind(In(folder, "a"));
    b.Bind(In(folder, "b"));
    a.OpenExisting();
    sameA.OpenExisting();
    b.OpenExisting();
    const sys::FileIdentity before = a.Identity();
    EXPECT_EQ(sameA.Identity(), before);
    EXPECT_EQ(before.size, 4u);
    EXPECT_NE(b.Identity().inode, before.inode);
    EXPECT_EQ(b.Identity().device, before.device);
    ::Sleep(20);
    // Writes through the second handle from offset 0: five bytes over four, so a sees size 5. The
    // pause before it lets the file time move on, since the Windows clock advances in steps of up
    // to about 16 ms.
    sameA.Write("zwei!", 5);
    const sys::FileIdentity after = a.Identity();
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.size, 5u);
    EXPECT_NE(after.modifiedNanoseconds, before.modifiedNanoseconds);
}

// Two handles of one file share its birth, and writing does not change it: a file torn by a
// crash is still known as itself at the next start.
TEST(WindowsFileTest, BirthIsTheFilesWhileItIsWritten) {
    TempFolder folder;
    const std::string name = In(folder, "a");
    WriteBytes(name, "eins");
    sys::File first, second;
    first.Bind(name);
    second.Bind(name);
    first.OpenExisting();
    second.OpenExisting();
    const sys::FileBirth born = first.Birth();
    // An all-default birth would make unrelated files look alike, so the value must be a real one.
    EXPECT_NE(born, sys::FileBirth{});
    EXPECT_EQ(second.Birth(), born);
    // The change time moves by whole ticks of the clock; wait until it has.
    const std::int64_t changed = first.Identity().changedNanoseconds;
    // Each round writes and then sleeps for about 1 ms or more; the bound of 30,000 rounds makes a
    // change time that stands still fail the test instead of hanging it.
    for (int round = 0; first.Identity().changedNanoseconds == changed; ++round) {
        ASSERT_LT(round, 30'000) << "the change time never moved";
        second.Rewind();
        second.Write("zwei", 4);
        ::Sleep(1);
    }
    EXPECT_EQ(first.Birth(), born);
}

// A link is not opened; a plain file is, as OpenExisting opens it.
TEST(WindowsFileTest, OpenExistingUnlessLinkOpensNoLink) {
    TempFolder folder;
    const std::string target = In(folder, "ziel.txt");
    WriteBytes(target, "ziel");
    sys::File plain;
    plain.Bind(target);
    ASSERT_TRUE(plain.OpenExistingUnlessLink());
    EXPECT_EQ(plain.Size(), 4u);
    plain.Close();
    const std::string link = In(folder, "verweis.txt");
    // Wine 8 reports success and makes no link.
    if (!::CreateSymbolicLinkA(link.c_str(), target.c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        ::GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // The plain file has been checked by now; only the link half is skipped.
        GTEST_SKIP() << "no symbolic links here";
    }
    sys::File linked;
    linked.Bind(link);
    EXPECT_FALSE(linked.OpenExistingUnlessLink());
    EXPECT_FALSE(linked.IsOpen());
}

TEST(WindowsFileTest, RoomAndDataOfAPlainFile) {
    TempFolder folder;
    const std::string name = In(folder, "voll.txt");
    WriteBytes(name, std::string(10'000, 'x'));
    sys::File file;
    file.Bind(name);
    file.OpenExisting();
    EXPECT_EQ(file.DataBytes(), 10'000u);
    // Space is given out in whole clusters, so the allocation may exceed the 10,000 bytes of data.
    EXPECT_GE(file.AllocatedBytes(), 10'000u);
    const sys::Room room = file.FileSystemRoom();
    EXPECT_GT(room.total, 0u);
    EXPECT_GT(room.available, 0u);
    EXPECT_LE(room.available, room.total);
}

TEST(WindowsFileTest, NamesWithBackslashesAndSlashesReachTheSameFile) {
    TempFolder folder;
    // The mixed separators check that MakeFolders splits at both and creates each missing level.
    sys::MakeFolders(In(folder, "a\\b/c"));
    const std::string backslashed = In(folder, "a\\b\\c\\d.txt");
    std::string slashed = backslashed;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    sys::File file;
    file.Bind(slashed);
    file.OpenOrCreate();
    file.Write("x", 1);
    file.Close();
    file.Bind(backslashed);
    file.OpenExisting();
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 'x');
    file.Close();
    EXPECT_EQ(sys::IdentifyFile(slashed), sys::IdentifyFile(backslashed));
    EXPECT_NE(sys::IdentifyFile(backslashed), sys::IdentifyFile(In(folder, "a\\b\\c")));
    // A single entry shows that both spellings led to one file and that no second one was made.
    EXPECT_EQ(sys::FolderEntries(In(folder, "a\\b\\c")), std::vector<std::string>{"d.txt"});
}

TEST(WindowsFolderTest, LastPathPartStopsAtEitherSeparatorAndTheDrive) {
    // Covers a last separator of either kind, a drive with no separator after it ("C:b.txt" gives
    // "b.txt"), a bare name and a network path.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\a\\b.txt", "b.txt"}, {"C:/a/b.txt", "b.txt"}, {"C:\\a/b\\c", "c"},
        {"C:b.txt", "b.txt"},      {"b.txt", "b.txt"},      {"\\\\server\\share\\d", "d"},
    };
    for (const auto& [path, last] : cases) {
        EXPECT_EQ(sys::LastPathPart(path), last) << path;
    }
}

TEST(WindowsFolderTest, RenameNeverReplacesAndRemoveAcceptsAMissingName) {
    TempFolder folder;
    WriteBytes(In(folder, "von"), "1");
    WriteBytes(In(folder, "da"), "2");
    // False means the target name is taken; both files stay, so "von" is still there for the
    // rename to "nach".
    EXPECT_FALSE(sys::RenameWithoutReplacing(In(folder, "von"), In(folder, "da")));
    EXPECT_EQ(ReadBytes(In(folder, "da")), "2");
    EXPECT_TRUE(sys::RenameWithoutReplacing(In(folder, "von"), In(folder, "nach")));
    EXPECT_EQ(ReadBytes(In(folder, "nach")), "1");
    sys::RemoveFile(In(folder, "nach"));
    sys::RemoveFile(In(folder, "nach"));
    std::vector<std::string> names = sys::FolderEntries(folder.Path());
    EXPECT_EQ(names, std::vector<std::string>{"da"});
    EXPECT_THROW(sys::FolderEntries(In(folder, "fehlt")), sys::InOutError);
}

// The journal is renamed and removed while its own handle holds it open and locked.
TEST(WindowsFolderTest, OwnFileCanBeRenamedAndRemovedWhileOpen) {
    TempFolder folder;
    sys::File own;
    own.Bind(In(folder, "journal.tmp"));
    own.CreateExclusive();
    own.LockForWriting();
    EXPECT_TRUE(sys::RenameWithoutReplacing(In(folder, "journal.tmp"), In(folder, "journal.wwj")));
    // The handle follows the file and not its name, so writing goes on after the rename.
    own.Write("record", 6);
    own.FlushData();
    sys::RemoveFile(In(folder, "journal.wwj"));
    // Closed before the check below, because Windows can keep a removed name visible until the
    // last handle is closed.
    own.Close();
    EXPECT_FALSE(std::filesystem::exists(In(folder, "journal.wwj")));
}

TEST(WindowsFolderTest, StateFolderLiesInTheLocalApplicationData) {
    const char* saved = std::getenv("LOCALAPPDATA");
    // Copied, because the pointer from getenv may not survive the change of the variable. If it
    // was unset, kept is empty, and _putenv_s with "" removes the variable again.
    const std::string kept = saved != nullptr ? saved : "";
    ::_putenv_s("LOCALAPPDATA", "C:\\users\\jemand\\AppData\\Local");
    EXPECT_EQ(sys::StateFolder(), "C:\\users\\jemand\\AppData\\Local\\Wandelwerk");
    ::_putenv_s("LOCALAPPDATA", kept.c_str());
}

// The lead bytes come from the ANSI code page of the running system, whichever it is.
TEST(WindowsLocaleTest, LeadBytesFollowTheAnsiCodePage) {
    sys::FixLocaleEncoding();
    const sys::LocaleEncoding& encoding = sys::ProgramEncoding();
    EXPECT_EQ(encoding.iconvName, "CP" + std::to_string(::GetACP()));
    for (unsigned b = 0; b < 256; ++b) {
        EXPECT_EQ(encoding.leadBytes.test(b), ::IsDBCSLeadByte(static_cast<BYTE>(b)) != 0) << b;
    }
    // Optional: a run that sets the variable also pins the code page and its kind, where 932 must
    // count as DoubleByte. Unset, only the comparison with the system is made.
    if (const char* expected = std::getenv("WANDELWERK_EXPECTED_ACP")) {
        EXPECT_EQ(::GetACP(), static_cast<UINT>(std::atoi(expected)));
        EXPECT_EQ(encoding.kind, std::atoi(expected) == 932 ? sys::EncodingKind::DoubleByte
                                                            : sys::EncodingKind::SingleByte);
    }
}

// The program's texts meet file names in the ANSI code page: 932 lacks "»" and "«", so they are
// spelt '"' there, and the name's double-byte characters stay as they are.
TEST(WindowsLocaleTest, MessagesAreInTheAnsiCodePage) {
    sys::FixLocaleEncoding();
    const bool japanese = ::GetACP() == 932;
    TempFolder folder;
    // The split before "e" is needed: a hex escape takes every hex digit that follows, so "\xDFe"
    // would be one escape too large for a char.
    const std::string name = In(folder, japanese ? "\x93\xFA\x96\x7B"
                                                 : "gr\xFC\xDF"
                                                   "e");
    sys::File file;
    file.Bind(name);
    try {
        file.OpenExisting();
        FAIL() << "a missing file opened";
    } catch (const sys::InOutError& error) {
        // In UTF-8 each quotation mark would take two bytes, so the single bytes 0xBB and 0xAB
        // show that the text was converted.
        EXPECT_EQ(std::string(error.what()), japanese
                                                 ? "Datei nicht gefunden: \"" + name + "\""
                                                 : "Datei nicht gefunden: \xBB" + name + "\xAB");
    }
}

} // namespace
