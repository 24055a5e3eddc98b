// Times the Windows program's search pass through its real handler, in its real window,
// beside the plain reads of the same files on one thread and on four: under Wine those reads
// are the floor the pass is measured against. Needs a display, as the program does.
//
//   wandelwerk-bench.exe report WORKDIR    both corpora and the start-up, as a table
//   wandelwerk-bench.exe smoke WORKDIR     one quick round over a few small files
//   wandelwerk-bench.exe startup OUTFILE   writes the milliseconds to the first painted window
//   wandelwerk-bench.exe end               the time from Alt+F4 to the end of the program
//   wandelwerk-bench.exe program           runs the program itself, for the time its end takes
#include "app/Startup.h"
#include "engine/Journal.h"
#include "form/Unit1.h"
#include "toolkit/Application.h"
#include "toolkit/OpenDialog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

const char* const Fragment = "Zielfragment";
constexpr int CorpusFiles = 250;
constexpr int Repetitions = 5;

struct Corpus {
    const char* name;
    std::size_t fileSize; // 0: a few bytes
};

const Corpus Large{"250 x 4 MiB", 4u << 20};
const Corpus Small{"250 x a few bytes", 0};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Every second file holds the fragment near its end; the same bytes on every run.
std::vector<std::string> MakeCorpus(const Corpus& corpus, const fs::path& dir, int files) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string filler;
    for (unsigned state = 1; filler.size() < corpus.fileSize;) {
        state = state * 1103515245u + 12345u;
        filler += static_cast<char>('a' + (state >> 16) % 26);
        if ((state >> 8) % 9 == 0) {
            filler += (state >> 12) % 7 == 0 ? '\n' : ' ';
        }
    }
    filler.resize(corpus.fileSize);
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        std::string text = corpus.fileSize == 0 ? "Datei " + std::to_string(i) + "\n" : filler;
        if (i % 2 == 1) {
            text.replace(text.size() - std::min<std::size_t>(text.size(), 200), 0, Fragment);
        }
        char name[32];
        std::snprintf(name, sizeof name, "datei%03d.txt", i);
        const fs::path path = fs::absolute(dir / name);
        std::ofstream(path, std::ios::binary)
            .write(text.data(), static_cast<std::streamsize>(text.size()));
        names.push_back(path.string());
    }
    // At rest on the disk, as a user's files are: no contender pays for writing them back.
    for (const std::string& name : names) {
        const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ::FlushFileBuffers(file);
        ::CloseHandle(file);
    }
    return names;
}

// The program's own start-up, its window shown and painted.
void Start() {
    static char arg0[] = "wandelwerk-bench";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    StartWandelwerk(argc, argv, RecoveryNotice::StandardOutput);
    Application->ProcessMessages();
}

// "erstmal nur suchen" from the click to the handler's return, then "danke".
double SearchSeconds(const std::vector<std::string>& names) {
    TOpenDialog::SetScriptedAnswer(
        [names](const TOpenDialog&) -> std::optional<std::vector<std::string>> { return names; });
    Form1->edit2->SetText(Fragment);
    const auto start = std::chrono::steady_clock::now();
    Form1->Button2Click(Form1);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    const std::string expected =
        "es wurden " + std::to_string(names.size() / 2) + " dateien gefunden";
    if (Form1->Memo1->Text() != expected) {
        std::fprintf(stderr, "wandelwerk-bench: the pass said \"%s\"\n",
                     Form1->Memo1->Text().c_str());
        std::exit(2);
    }
    Application->ProcessMessages();
    Form1->Button3Click(Form1);
    Application->ProcessMessages();
    return seconds;
}

// Opened as the program opens a file to search it, read in 50,000-byte blocks, closed.
void ReadPlain(const std::string& name, char* block) {
    const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "wandelwerk-bench: cannot open %s\n", name.c_str());
        std::exit(2);
    }
    DWORD delivered = 0;
    while (::ReadFile(file, block, 50000, &delivered, nullptr) && delivered > 0) {
    }
    ::CloseHandle(file);
}

double ReadSeconds(const std::vector<std::string>& names, unsigned threads) {
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < threads; ++t) {
        readers.emplace_back([&] {
            std::vector<char> block(50000);
            for (std::size_t i = next++; i < names.size(); i = next++) {
                ReadPlain(names[i], block.data());
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

template <class Run> double Best(Run run) {
    double best = 1e9;
    for (int i = 0; i < Repetitions; ++i) {
        best = std::min(best, run());
    }
    return best;
}

void Row(const char* corpus, const char* what, double seconds, std::size_t files) {
    std::printf("%-18s %-34s %9.1f ms %8.3f ms a file\n", corpus, what, seconds * 1e3,
                seconds * 1e3 / static_cast<double>(files));
}

// From the creation of this process to its window painted, in milliseconds, into the file.
int Startup(const std::string& out) {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    Start();
    while (::GetUpdateRect(Form1->Widget(), nullptr, FALSE)) {
        Application->ProcessMessages();
    }
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    auto ticks = [](const FILETIME& time) {
        return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    std::ofstream(out) << static_cast<double>(ticks(now) - ticks(created)) / 1e4 << "\n";
    Application->Shutdown();
    CloseJournal();
    return 0;
}

// Runs this program's "startup" a few times, each in a process of its own.
// Starts this program again with arguments; false, said on standard error, when it cannot.
bool StartSelf(const char* self, const std::string& arguments, PROCESS_INFORMATION& process) {
    std::string command = "\"" + std::string(self) + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        std::fprintf(stderr, "wandelwerk-bench: cannot start %s\n", self);
        return false;
    }
    return true;
}

void StartupRow(const fs::path& work) {
    char self[MAX_PATH];
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string out = fs::absolute(work / "startup.txt").string();
    std::vector<double> times;
    for (int i = 0; i < Repetitions; ++i) {
        PROCESS_INFORMATION process{};
        if (!StartSelf(self, "startup \"" + out + "\"", process)) {
            return;
        }
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        double ms = 0;
        std::ifstream(out) >> ms;
        times.push_back(ms);
    }
    fs::remove(out);
    std::sort(times.begin(), times.end());
    std::printf("%-18s %-34s %9.1f ms (median; best %.1f)\n", "start-up",
                "to the first painted window", times[times.size() / 2], times.front());
}

struct ProgramWindow {
    DWORD process;
    HWND window;
};

BOOL CALLBACK NoteProgramWindow(HWND window, LPARAM found) {
    auto& wanted = *reinterpret_cast<ProgramWindow*>(found);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    if (process == wanted.process && std::string(name) == "WandelwerkForm" &&
        ::IsWindowVisible(window)) {
        wanted.window = window;
        return FALSE;
    }
    return TRUE;
}

// Starts the program in a process of its own, waits until its window is shown and it waits
// for input, then closes it as Alt+F4 does: from the close request to the end of the process.
void EndRow() {
    char self[MAX_PATH];
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::vector<double> times;
    for (int i = 0; i < Repetitions; ++i) {
        PROCESS_INFORMATION process{};
        if (!StartSelf(self, "program", process)) {
            return;
        }
        ProgramWindow found{process.dwProcessId, nullptr};
        for (int attempt = 0; attempt < 3000 && found.window == nullptr; ++attempt) {
            ::WaitForInputIdle(process.hProcess, 100);
            ::EnumWindows(&NoteProgramWindow, reinterpret_cast<LPARAM>(&found));
        }
        if (found.window == nullptr) {
            std::fprintf(stderr, "wandelwerk-bench: the program showed no window\n");
            ::TerminateProcess(process.hProcess, 2);
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
            return;
        }
        ::WaitForInputIdle(process.hProcess, 30'000);
        const auto start = std::chrono::steady_clock::now();
        ::PostMessageA(found.window, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (::WaitForSingleObject(process.hProcess, 30'000) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "wandelwerk-bench: the program did not end within 30 s\n");
            ::TerminateProcess(process.hProcess, 2);
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
            return;
        }
        times.push_back(Seconds(std::chrono::steady_clock::now() - start) * 1e3);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-18s %-34s %9.1f ms (median; best %.1f)\n", "end",
                "from Alt+F4 to the process's end", times[times.size() / 2], times.front());
}

int Report(const fs::path& work, bool smoke) {
    Start();
    std::printf("best of %d runs each, warm cache\n", Repetitions);
    for (const Corpus* corpus : {&Large, &Small}) {
        if (smoke && corpus == &Large) {
            continue;
        }
        const std::vector<std::string> names =
            MakeCorpus(*corpus, work / "corpus", smoke ? 8 : CorpusFiles);
        ReadSeconds(names, 4); // the same warm cache for every contender
        Row(corpus->name, "erstmal nur suchen (Button2Click)",
            Best([&] { return SearchSeconds(names); }), names.size());
        Row(corpus->name, "Wine: open+read+close, 1 thread",
            Best([&] { return ReadSeconds(names, 1); }), names.size());
        Row(corpus->name, "Wine: open+read+close, 4 threads",
            Best([&] { return ReadSeconds(names, 4); }), names.size());
        fs::remove_all(work / "corpus");
    }
    Application->Shutdown();
    CloseJournal();
    if (!smoke) {
        StartupRow(work);
        EndRow();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && (args[0] == "report" || args[0] == "smoke")) {
        return Report(args[1], args[0] == "smoke");
    }
    if (args.size() == 2 && args[0] == "startup") {
        return Startup(args[1]);
    }
    if (args.size() == 1 && args[0] == "end") {
        EndRow();
        return 0;
    }
    if (args.size() == 1 && args[0] == "program") {
        return RunWandelwerk(argc, argv);
    }
    std::fprintf(stderr, "usage: wandelwerk-bench report|smoke WORKDIR\n"
                         "       wandelwerk-bench startup OUTFILE\n"
                         "       wandelwerk-bench end|program\n");
    return 2;
}
