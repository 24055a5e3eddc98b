// Makes the README's screenshots from the program's own window, drawn offscreen: the start
// screen, the intro and the report of a search over three sample files.
// Usage: wandelwerk-screenshots FOLDER
#include "app/Startup.h"
#include "form/Unit1.h"
#include "toolkit/Application.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lets deferred layouts and paints finish, then writes the window to folder/name.
bool Shoot(const fs::path& folder, const std::string& name) {
    for (int i = 0; i < 5; ++i) {
        Application->ProcessMessages();
    }
    const bool saved = Form1->SaveScreenshot(folder / name);
    if (!saved) {
        std::cerr << "wandelwerk-screenshots: cannot write " << (folder / name) << "\n";
    }
    return saved;
}

// Three small pages in a folder of their own, two of them holding the fragment.
std::vector<std::string> SampleFiles(const fs::path& samples) {
    fs::remove_all(samples);
    fs::create_directories(samples);
    const std::pair<const char*, const char*> pages[] = {
        {"bericht.htm", "<p>Entwurf vom Montag</p>\n"},
        {"notizen.htm", "<p>nichts Neues</p>\n"},
        {"index.htm", "<h1>Entwurf</h1>\n"},
    };
    std::vector<std::string> files;
    for (const auto& [name, content] : pages) {
        std::ofstream(samples / name, std::ios::binary) << content;
        files.push_back(samples / name);
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: wandelwerk-screenshots FOLDER\n";
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    int programOnly = 1;
    StartWandelwerk(programOnly, argv);
    bool saved = Shoot(folder, "start-screen.png");

    Form1->SpeedButton1Click(Form1);
    saved = Shoot(folder, "intro.png") && saved;

    Form1->Button4Click(Form1);
    const fs::path samples = fs::temp_directory_path() / "wandelwerk-beispiel";
    const std::vector<std::string> files = SampleFiles(samples);
    TOpenDialog::SetScriptedAnswer(
        [files](const TOpenDialog&) -> std::optional<std::vector<std::string>> { return files; });
    Form1->edit2->SetText("Entwurf");
    Form1->Edit3->SetText("Fassung");
    Form1->Button2Click(Form1);
    saved = Shoot(folder, "search-result.png") && saved;

    Application->Shutdown();
    fs::remove_all(samples);
    return saved ? 0 : 1;
}
