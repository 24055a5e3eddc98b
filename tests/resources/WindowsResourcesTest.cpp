// Reads back, from this very program file, the resources that linking `resources` gives a
// Windows program: every picture by the name the toolkit asks for, the icon group, the manifest
// and the version record.
#include "tests/support/Files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using testsupport::ReadBytes;

// The bytes of one resource of this program file; empty when there is none.
std::string ResourceBytes(const char* name, const char* type) {
    // A null module means the file the process was started from. `name` may also be a number
    // packed by MAKEINTRESOURCEA, as the icon and manifest tests pass it.
    HRSRC found = ::FindResourceA(nullptr, name, type);
    if (found == nullptr) {
        return {};
    }
    HGLOBAL loaded = ::LoadResource(nullptr, found);
    const void* data = loaded == nullptr ? nullptr : ::LockResource(loaded);
    if (data == nullptr) {
        return {};
    }
    // The size belongs to the handle from FindResourceA, not to the loaded one. Passing it
    // explicitly keeps zero bytes inside the data, and the copy leaves callers free of resource
    // handles.
    return std::string(static_cast<const char*>(data), ::SizeofResource(nullptr, found));
}

// The names of every resource of one type, in the file's order, "#N" for a number.
std::vector<std::string> ResourceNames(const char* type) {
    std::vector<std::string> names;
    ::EnumResourceNamesA(
        nullptr, type,
        [](HMODULE, LPCSTR, LPSTR name, LONG_PTR list) -> BOOL {
            // The callback must be a plain function pointer, so the lambda captures nothing and
            // gets the vector through the LONG_PTR argument. A numeric name is a small number in
            // place of a pointer and must not be read as text: 1 becomes "#1".
            reinterpret_cast<std::vector<std::string>*>(list)->push_back(
                IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                                     : std::string(name));
            // TRUE asks for the next name; FALSE would end the listing after this one.
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names));
    // Stays empty when the program has no resource of this type.
    return names;
}

// RESOURCE_DIR must be defined as a string when this test is compiled.
std::string SourceFile(const std::string& name) {
    return ReadBytes(std::string(RESOURCE_DIR) + "/" + name);
}

// Takes the highest byte first and shifts it up as lower ones join, so 20 00 with width 2 gives
// 32. The caller must make sure that `width` bytes, at most 4, exist from `at` on.
uint32_t LittleEndian(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// --- pictures -----------------------------------------------------------------------------------

struct PictureCase {
    const char* resourceName; // the Qt resource path without ":/", in capitals
    const char* file;
};

// Serves two tests: one compares each row's bytes with its file, the other demands that the
// program holds exactly these names. A picture added to the resources therefore needs a row here,
// spelled in the same capitals, as that comparison is case-sensitive.
const PictureCase PictureCases[] = {
    {"PICTURES/BACKGROUND.JPG", "background.jpg"},
    {"PICTURES/BACKGROUND@2X.JPG", "background@2x.jpg"},
    {"PICTURES/START.BMP", "start.bmp"},
    {"PICTURES/START@2X.BMP", "start@2x.bmp"},
    {"PICTURES/INTRO.JPG", "intro.jpg"},
    {"PICTURES/INTRO@2X.JPG", "intro@2x.jpg"},
    {"PICTURES/STATUS.JPG", "status.jpg"},
    {"PICTURES/STATUS@2X.JPG", "status@2x.jpg"},
    {"PICTURES/WANDELWERK.PNG", "wandelwerk.png"},
    {"PICTURES/WANDELWERK-16.PNG", "wandelwerk-16.png"},
    {"PICTURES/WANDELWERK-24.PNG", "wandelwerk-24.png"},
    {"PICTURES/WANDELWERK-48.PNG", "wandelwerk-48.png"},
    {"PICTURES/WANDELWERK-64.PNG", "wandelwerk-64.png"},
    {"PICTURES/WANDELWERK-128.PNG", "wandelwerk-128.png"},
    {"PICTURES/WANDELWERK-256.PNG", "wandelwerk-256.png"},
};

void PrintTo(const PictureCase& picture, std::ostream* out) {
    *out << picture.resourceName;
}

class PictureResource : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureResource, HoldsTheFileByteForByte) {
    const std::string expected = SourceFile(GetParam().file);
    // Without this, an empty source and a missing resource would both be empty strings and pass as
    // equal.
    ASSERT_FALSE(expected.empty()) << GetParam().file;
    const std::string embedded = ResourceBytes(GetParam().resourceName, RT_RCDATA);
    ASSERT_EQ(embedded.size(), expected.size()) << GetParam().resourceName;
    // Compared inside EXPECT_TRUE so that a mismatch prints the name and not the binary content of
    // both strings.
    EXPECT_TRUE(embedded == expected) << GetParam().resourceName;
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureResource, testing::ValuesIn(PictureCases),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                             std::string name = info.param.file;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(PictureResources, AreExactlyThePicturesAbove) {
    std::vector<std::string> expected;
    for (const PictureCase& picture : PictureCases) {
        expected.push_back(picture.resourceName);
    }
    std::vector<std::string> names = ResourceNames(RT_RCDATA);
    // Both lists are sorted because the file's order need not be that of the table. Comparing
    // whole vectors then catches missing, extra and repeated names alike.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// --- icon ---------------------------------------------------------------------------------------

TEST(ProgramIcon, IsTheFirstIconGroup) {
    const std::vector<std::string> groups = ResourceNames(RT_GROUP_ICON);
    ASSERT_FALSE(groups.empty());
    // Windows Explorer shows a program file with its first icon group, so the position matters as
    // well as the name.
    EXPECT_EQ(groups.front(), "WANDELWERK");
}

// The group names one 32 x 32 picture in 16 colours, and that picture is the icon file's.
TEST(ProgramIcon, GroupHoldsTheIconFilesPicture) {
    const std::string group = ResourceBytes("WANDELWERK", RT_GROUP_ICON);
    // An entry in the resource is 14 bytes long, against 16 in an icon file, because it ends in a
    // 2-byte resource number where the file has a 4-byte offset.
    ASSERT_EQ(group.size(), 6u + 14u);        // header and one entry
    EXPECT_EQ(LittleEndian(group, 2, 2), 1u); // an icon, not a cursor
    ASSERT_EQ(LittleEndian(group, 4, 2), 1u);
    EXPECT_EQ(static_cast<unsigned char>(group[6]), 32); // width
    EXPECT_EQ(static_cast<unsigned char>(group[7]), 32); // height
    EXPECT_EQ(static_cast<unsigned char>(group[8]), 16); // colours

    const std::string file = SourceFile("wandelwerk.ico");
    ASSERT_GE(file.size(), 22u);
    // The file's single entry starts at 6, with the picture's size at +8 (14) and its offset at
    // +12 (18). The 22 bytes asserted above are the header and that entry.
    const std::string picture = file.substr(LittleEndian(file, 18, 4), LittleEndian(file, 14, 4));
    // The number at the end of the group's entry names the RT_ICON resource that holds the picture
    // itself.
    const unsigned id = LittleEndian(group, 6 + 12, 2);
    EXPECT_TRUE(ResourceBytes(MAKEINTRESOURCEA(id), RT_ICON) == picture);
}

TEST(ProgramIcon, LoadsAsA32PixelIcon) {
    HICON icon = static_cast<HICON>(
        ::LoadImageA(::GetModuleHandleA(nullptr), "WANDELWERK", IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo creates two new bitmaps that belong to the caller, which is why both are deleted
    // below along with the icon.
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP colour{};
    // A purely black and white icon has no colour bitmap, so the handle would be null and this
    // would fail.
    ASSERT_TRUE(::GetObjectA(info.hbmColor, sizeof colour, &colour));
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
}

// --- manifest -----------------------------------------------------------------------------------

// One manifest, the program's own: a second one would make the file fail to start.
TEST(Manifest, IsTheOneOfTheProgram) {
    // Number 1 is where Windows looks for the manifest of a program when it starts a process. The
    // whole list is compared, so a further manifest under another number fails too.
    EXPECT_EQ(ResourceNames(RT_MANIFEST), std::vector<std::string>{"#1"});
    const std::string manifest = ResourceBytes(MAKEINTRESOURCEA(1), RT_MANIFEST);
    // The program runs with the rights of whoever starts it and asks for no elevation.
    EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos);
    EXPECT_NE(manifest.find(R"(version=")" VERSION_TEXT R"(")"), std::string::npos);
    for (const char* os : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",    // Windows 7
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) { // Windows 10 and 11
        EXPECT_NE(manifest.find(os), std::string::npos) << os;
    }
}

// --- version record -----------------------------------------------------------------------------

class VersionRecord : public testing::Test {
protected:
    void SetUp() override {
        char path[MAX_PATH];
        ASSERT_GT(::GetModuleFileNameA(nullptr, path, sizeof path), 0u);
        DWORD ignored = 0;
        // The size must be asked for first, since the caller provides the buffer; 0 means that the
        // file has no version record.
        const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
        ASSERT_GT(size, 0u) << "no version record";
        record.resize(size);
        ASSERT_TRUE(::GetFileVersionInfoA(path, 0, size, record.data()));
    }

    // The value under `key`, or nullptr; its length in `length`.
    const void* Value(const char* key, UINT& length) {
        void* value = nullptr;
        length = 0;
        // The pointer leads into `record`, so it is valid only while the fixture lives and the
        // vector is not resized. The length counts characters for strings, but bytes for the root
        // block and the translation table.
        return ::VerQueryValueA(record.data(), key, &value, &length) ? value : nullptr;
    }

    std::vector<char> record;
};

TEST_F(VersionRecord, FileAndProductVersionAreTheProjects) {
    UINT length = 0;
    // The key is a single backslash, the root of the record, where the fixed numeric part lies.
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Value("\\", length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD high = VERSION_MAJOR << 16 | VERSION_MINOR;
    const DWORD low = VERSION_PATCH << 16 | VERSION_TWEAK;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionRecord, LanguageIsGermanGermanyInWindows1252) {
    UINT length = 0;
    const auto* translation = static_cast<const WORD*>(Value("\\VarFileInfo\\Translation", length));
    ASSERT_NE(translation, nullptr);
    // One language is a pair of 16-bit words, language first and code page second, so 4 bytes in
    // all.
    ASSERT_EQ(length, 2 * sizeof(WORD)); // one language only
    EXPECT_EQ(translation[0], 0x0407);
    // 1252 is 0x04E4; with the language 0x0407 it forms the block name "040704E4" that
    // VersionString looks under.
    EXPECT_EQ(translation[1], 1252);
}

struct StringCase {
    const char* key;
    const char* value;
};

void PrintTo(const StringCase& string, std::ostream* out) {
    *out << string.key;
}

// Takes the loaded record from VersionRecord and adds only the parameter interface. TestWithParam
// would bring in testing::Test a second time as a base.
class VersionString : public VersionRecord, public testing::WithParamInterface<StringCase> {};

TEST_P(VersionString, ReadsInTheGermanBlock) {
    // The block name is the language and the code page as four hex digits each, so a full key
    // reads \StringFileInfo\040704E4\ProductName.
    const std::string key = std::string("\\StringFileInfo\\040704E4\\") + GetParam().key;
    UINT length = 0;
    const auto* value = static_cast<const char*>(Value(key.c_str(), length));
    ASSERT_NE(value, nullptr) << key;
    EXPECT_STREQ(value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Strings, VersionString,
                         testing::Values(StringCase{"InternalName", "Wandelwerk"},
                                         StringCase{"ProductName", "Wandelwerk"},
                                         StringCase{"OriginalFilename", "wandelwerk.exe"},
                                         StringCase{"CompanyName", "Velmora"},
                                         StringCase{"FileVersion", VERSION_TEXT},
                                         StringCase{"ProductVersion", VERSION_TEXT}),
                         [](const testing::TestParamInfo<StringCase>& info) {
                             // The keys consist of letters only, so they can serve as test names
                             // unchanged.
                             return std::string(info.param.key);
                         });

} // namespace
