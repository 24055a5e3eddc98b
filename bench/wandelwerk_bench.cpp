// Times the two commands through their real handlers, offscreen, over a corpus of files,
// beside the plain floor of the same I/O and the tools a user would run instead.
//
//   wandelwerk-bench corpus C1|C2 DIR        writes the corpus
//   wandelwerk-bench search DIR FRAGMENT     runs "erstmal nur suchen" once
//   wandelwerk-bench replace DIR FRAGMENT [REPLACEMENT]
//   wandelwerk-bench report WORKDIR          all of it, C1 and C2, as a table
//   wandelwerk-bench replacerows WORKDIR     only the replace rows of C1 and C2
//   wandelwerk-bench large WORKDIR           only the rows of one 1 GiB file
//   wandelwerk-bench busy WORKDIR [ROUNDS [EARLIER]]
//                                            C1 and the 1 GiB replace, alone and beside a
//                                            writer that flushes 512 MiB in a loop (and
//                                            EARLIER's, another build of this bench, in turn)
//   wandelwerk-bench recover                 only puts back what a crashed run left behind
//
// Every command starts the way the program does: files a crashed run left half-written get
// their old content back first (the names are printed), and a request to end (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT) during a rewrite lets the file being written end whole. A command
// that fails prints its error on one line to standard error and ends with status 1.
#include "app/Startup.h"
#include "engine/BlockReplace.h"
#include "engine/Checksum.h"
#include "engine/Journal.h"
#include "form/Unit1.h"
#include "toolkit/Application.h"
#include "toolkit/OpenDialog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const Fragment = "Zielfragment";
const char* const Replacement = "Ersatztext!";

struct Corpus {
    const char* name;
    std::size_t fileSize;
};

const Corpus C1{"C1", 4u << 20};
const Corpus C2{"C2", 40u << 10};
constexpr int CorpusFiles = 250;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "wandelwerk-bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

// Deterministic German-looking text: the same bytes on every run.
std::string CorpusText(std::size_t size, unsigned seed) {
    static const char* const words[] = {
        "der",      "die",     "das",      "und",    "Datei",  "Fenster", "suchen", "Text",
        "ersetzen", "Zeile",   "Programm", "werden", "nicht",  "auch",    "eine",   "mit",
        "Inhalt",   "schnell", "Beispiel", "Ordner", "Wörter", "über",    "Straße", "Zeichen"};
    std::string text;
    text.reserve(size);
    unsigned state = seed * 2654435761u + 1;
    std::size_t lineLength = 0;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        const char* word = words[(state >> 16) % std::size(words)];
        text += word;
        lineLength += std::strlen(word) + 1;
        if (lineLength > 70) {
            text += '\n';
            lineLength = 0;
        } else {
            text += ' ';
        }
    }
    text.resize(size);
    return text;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail("open " + path.string());
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            Fail("write " + path.string());
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Every second file holds the fragment near its end.
void MakeCorpus(const Corpus& corpus, const fs::path& dir) {
    fs::create_directories(dir);
    for (int i = 0; i < CorpusFiles; ++i) {
        std::string text = CorpusText(corpus.fileSize, static_cast<unsigned>(i));
        if (i % 2 == 1) {
            const std::size_t at = text.size() - 200;
            text.replace(at, std::strlen(Fragment), Fragment);
        }
        char name[32];
        std::snprintf(name, sizeof name, "datei%03d.txt", i);
        WriteFile(dir / name, text);
    }
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files.push_back(fs::absolute(entry.path()).string());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.size() > 250) {
        files.resize(250);
    }
    return files;
}

// The program's own start-up, offscreen, telling on standard output what it put back.
void Start() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    static char arg0[] = "wandelwerk-bench";
    static char* argv[] = {arg0, nullptr};
    StartWandelwerk(argc, argv, RecoveryNotice::StandardOutput);
}

int Recover() {
    Start();
    Application->Shutdown();
    return 0;
}

// One command through its real handler, from the click to the handler's return.
int RunCommand(const std::string& command, const fs::path& dir, const std::string& fragment,
               const std::string& replacement) {
    Start();
    const std::vector<std::string> files = FilesIn(dir);
    TOpenDialog::SetScriptedAnswer(
        [files](const TOpenDialog&) -> std::optional<std::vector<std::string>> { return files; });
    Form1->edit2->SetText(fragment);
    Form1->Edit3->SetText(replacement);

    const auto start = std::chrono::steady_clock::now();
    try {
        if (command == "search") {
            Form1->Button2Click(Form1);
        } else {
            Form1->Button1Click(Form1);
        }
    } catch (const std::exception& error) {
        // As the program's error box would show it, on one line.
        std::string message = error.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        std::fprintf(stderr, "wandelwerk-bench: %s\n", message.c_str());
        Application->Shutdown();
        CloseJournal();
        return 1;
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    std::printf("summary: %s\n", Form1->Memo1->Text().c_str());
    std::printf("seconds: %.4f\n", seconds);
    std::fflush(stdout);
    Application->Shutdown();
    CloseJournal();
    return 0;
}

// The floor: the same files read whole with 50,000-byte reads, searched with memmem, and
// for the replace, written back in 1,000-byte writes without a message pump.
std::string ReadPlain(const std::string& name, char* block) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        Fail("open " + name);
    }
    struct stat status {};
    ::fstat(fd, &status);
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    ssize_t n;
    while ((n = ::read(fd, block, 50000)) > 0) {
        content.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

bool Contains(const std::string& content, const std::string& fragment) {
    const std::size_t text = std::strlen(content.c_str());
    return memmem(content.data(), text, fragment.data(), fragment.size()) != nullptr;
}

std::string ReplacePlain(const std::string& content, const std::string& fragment,
                         const std::string& replacement) {
    std::string result;
    result.reserve(content.size() + replacement.size());
    const std::size_t text = std::strlen(content.c_str());
    std::size_t at = 0;
    while (const void* hit =
               memmem(content.data() + at, text - at, fragment.data(), fragment.size())) {
        const std::size_t p = static_cast<const char*>(hit) - content.data();
        result.append(content, at, p - at);
        result += replacement;
        at = p + fragment.size();
    }
    result.append(content, at);
    return result;
}

void WritePlain(const std::string& name, const std::string& content, char* block) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        Fail("open " + name);
    }
    for (std::size_t at = 0; at < content.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, content.size() - at);
        std::memcpy(block, content.data() + at, n);
        if (::write(fd, block, n) != static_cast<ssize_t>(n)) {
            Fail("write " + name);
        }
    }
    if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
        Fail("truncate " + name);
    }
    ::close(fd);
}

// The files that hold the fragment, each read whole and searched.
std::vector<std::string> FilesWithFragment(const std::vector<std::string>& files, char* block) {
    std::vector<std::string> found;
    for (const std::string& name : files) {
        if (Contains(ReadPlain(name, block), Fragment)) {
            found.push_back(name);
        }
    }
    return found;
}

double FloorSeconds(const fs::path& dir, bool replace) {
    alignas(4096) static char block[50000];
    const std::vector<std::string> files = FilesIn(dir);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> found = FilesWithFragment(files, block);
    if (replace) {
        for (const std::string& name : found) {
            const std::string content = ReadPlain(name, block);
            WritePlain(name, ReplacePlain(content, Fragment, Replacement), block);
        }
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

// The least a replace that never loses a byte must do beyond the floor: each group of up to
// 64 MiB of found files copied whole into a journal beside them and flushed before the files
// are written in 1,000-byte writes, then the file system flushed (on an idle machine, just
// those files) and the journal emptied.
double DurableFloorSeconds(const fs::path& dir, const fs::path& journal) {
    alignas(4096) static char block[50000];
    const std::vector<std::string> files = FilesIn(dir);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> found = FilesWithFragment(files, block);
    const int log = ::open(journal.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        Fail("open " + journal.string());
    }
    for (std::size_t first = 0; first < found.size();) {
        std::vector<std::string> contents;
        std::size_t bytes = 0;
        std::size_t end = first;
        for (; end < found.size() && bytes < (std::size_t{64} << 20); ++end) {
            contents.push_back(ReadPlain(found[end], block));
            bytes += contents.back().size();
            if (::write(log, contents.back().data(), contents.back().size()) !=
                static_cast<ssize_t>(contents.back().size())) {
                Fail("write " + journal.string());
            }
        }
        ::fdatasync(log);
        for (std::size_t i = first; i < end; ++i) {
            WritePlain(found[i], ReplacePlain(contents[i - first], Fragment, Replacement), block);
            // Each file's write-back started at once, as the program does, so that the flush
            // waits less.
            const int fd = ::open(found[i].c_str(), O_RDONLY | O_CLOEXEC);
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            ::close(fd);
        }
        ::syncfs(log);
        if (::ftruncate(log, 0) != 0) {
            Fail("truncate " + journal.string());
        }
        ::fdatasync(log);
        first = end;
    }
    ::close(log);
    ::unlink(journal.c_str());
    return Seconds(std::chrono::steady_clock::now() - start);
}

// What the disk gives when every processor reads whole files with 50,000-byte reads and
// nothing else: the floor for a search from a cold cache.
double ParallelReadSeconds(const fs::path& dir) {
    const std::vector<std::string> files = FilesIn(dir);
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    for (unsigned r = 0; r < std::max(1u, std::thread::hardware_concurrency()); ++r) {
        readers.emplace_back([&] {
            alignas(4096) char block[50000];
            for (std::size_t i = next++; i < files.size(); i = next++) {
                const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                while (fd >= 0 && ::read(fd, block, sizeof block) > 0) {
                }
                ::close(fd);
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

struct ChildRun {
    double seconds = 0;
    long peakKiB = 0;
    std::string output;
};

// Runs a command line, returning its wall time and peak memory.
ChildRun RunChild(const std::vector<std::string>& args, bool quiet) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        Fail("pipe");
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
        }
        ::close(pipeFds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    ::close(pipeFds[1]);
    ChildRun run;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = Seconds(std::chrono::steady_clock::now() - start);
    run.peakKiB = usage.ru_maxrss;
    return run;
}

double SecondsLine(const std::string& output) {
    const std::size_t at = output.rfind("seconds: ");
    return at == std::string::npos ? -1 : std::atof(output.c_str() + at + 9);
}

bool HaveTool(const char* tool) {
    return RunChild({"sh", "-c", std::string("command -v ") + tool}, true).output.size() > 0;
}

std::vector<std::string> WithFiles(std::vector<std::string> args, const fs::path& dir) {
    for (const std::string& f : FilesIn(dir)) {
        args.push_back(f);
    }
    return args;
}

void Row(const char* corpus, const char* what, double seconds, double bytes, long peakKiB = 0) {
    std::printf("%-3s %-34s %8.3f s %7.2f GB/s", corpus, what, seconds, bytes / seconds / 1e9);
    if (peakKiB > 0) {
        std::printf("   peak %6.1f MiB", static_cast<double>(peakKiB) / 1024.0);
    }
    std::printf("\n");
}

constexpr int Repetitions = 3;

// The best of a few runs, each on a freshly written corpus, flushed before it is timed.
template <class Run> double Best(const Corpus& corpus, const fs::path& dir, Run run) {
    double best = 1e9;
    for (int i = 0; i < Repetitions; ++i) {
        MakeCorpus(corpus, dir);
        // At rest on the disk, as a user's files are: a contender that flushes what it wrote
        // must not pay for writing the corpus back as well.
        ::sync();
        FloorSeconds(dir, false); // the same warm page cache for every contender
        best = std::min(best, run());
    }
    return best;
}

// Whether the kernel lets this process empty the page cache (root only).
bool CanDropCaches() {
    return ::access("/proc/sys/vm/drop_caches", W_OK) == 0;
}

void DropCaches() {
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "3\n", 2) != 2) {
        Fail("drop the page cache");
    }
    ::close(fd);
}

// The best of a few runs, each on a freshly written corpus read from the disk.
template <class Run> double BestCold(const Corpus& corpus, const fs::path& dir, Run run) {
    double best = 1e9;
    for (int i = 0; i < Repetitions; ++i) {
        MakeCorpus(corpus, dir);
        DropCaches();
        best = std::min(best, run());
    }
    return best;
}

// The search's peak memory over one small file (the baseline: Qt and the program) and over
// one file of 1 GiB, which must not be held whole.
void MemoryRows(const fs::path& work, const std::string& self) {
    const fs::path dir = work / "memory";
    for (const std::size_t size : {std::size_t{40} << 10, std::size_t{1} << 30}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            const std::string line = CorpusText(1 << 20, 7);
            const int fd = ::open((dir / "one").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            for (std::size_t at = 0; at < size; at += line.size()) {
                const std::size_t n = std::min(line.size(), size - at);
                if (::write(fd, line.data(), n) != static_cast<ssize_t>(n)) {
                    Fail("write the memory corpus");
                }
            }
            ::close(fd);
        }
        const ChildRun run = RunChild({self, "search", dir.string(), Fragment}, true);
        const std::string what =
            size < (1u << 20) ? "search of one 40 KiB file (baseline)" : "search of one 1 GiB file";
        Row("mem", what.c_str(), SecondsLine(run.output), static_cast<double>(size), run.peakKiB);
    }
    fs::remove_all(dir);
}

// Writes a file of size bytes with the fragment every stride bytes, a block at a time.
void WriteFileWithFragments(const fs::path& path, std::size_t size, std::size_t stride) {
    std::string block = CorpusText(std::size_t{1} << 20, 11);
    for (std::size_t at = 0; at + std::strlen(Fragment) <= block.size(); at += stride) {
        block.replace(at, std::strlen(Fragment), Fragment);
    }
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t at = 0; at < size; at += block.size()) {
        const std::size_t n = std::min(block.size(), size - at);
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            Fail("write the large file");
        }
    }
    ::close(fd);
}

// The floor of a block-by-block replace in place, without journal or flush: the file read in
// 1 MiB blocks and the result written in chunks of the given size (the replacement is
// shorter, so the writes never overtake the reads).
// With journal set, the least a replace that never loses a byte must add: the file copied
// into the journal in the same blocks and flushed before the first write, and flushed itself
// after the last.
double StreamingFloorSeconds(const fs::path& file, std::size_t chunk,
                             const fs::path& journal = {}) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    std::string block(std::size_t{1} << 20, '\0');
    if (!journal.empty()) {
        const int log = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        off_t at = 0;
        for (ssize_t n; (n = ::pread(fd, block.data(), block.size(), at)) > 0; at += n) {
            if (::write(log, block.data(), static_cast<std::size_t>(n)) != n) {
                Fail("write " + journal.string());
            }
        }
        ::fdatasync(log);
        ::close(log);
    }
    std::string out;
    BlockReplace replace(Fragment, Replacement, nullptr);
    off_t readAt = 0;
    off_t writeAt = 0;
    off_t hinted = 0; // where the write-back was last started
    const auto send = [&](bool all) {
        std::size_t sent = 0;
        for (; out.size() - sent >= chunk || (all && sent < out.size());) {
            const std::size_t n = std::min(chunk, out.size() - sent);
            if (::pwrite(fd, out.data() + sent, n, writeAt) != static_cast<ssize_t>(n)) {
                Fail("write the large file");
            }
            writeAt += static_cast<off_t>(n);
            sent += n;
        }
        if (!journal.empty() && writeAt - hinted >= (off_t{64} << 20)) {
            ::sync_file_range(fd, hinted, writeAt - hinted, SYNC_FILE_RANGE_WRITE);
            hinted = writeAt;
        }
        out.erase(0, sent);
    };
    for (ssize_t n; (n = ::pread(fd, block.data(), block.size(), readAt)) > 0;) {
        readAt += n;
        replace.Feed(block.data(), static_cast<std::size_t>(n), out);
        send(false);
    }
    replace.Finish(out);
    send(true);
    if (::ftruncate(fd, writeAt) != 0) {
        Fail("cut the large file");
    }
    if (!journal.empty()) {
        ::fdatasync(fd);
        ::unlink(journal.c_str());
    }
    ::close(fd);
    return Seconds(std::chrono::steady_clock::now() - start);
}

// What the check after the last chunk costs: the file read back in 50,000-byte reads and its
// checksum.
double ReadBackSeconds(const fs::path& file) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    alignas(4096) static char block[50000];
    std::uint32_t crc = 0;
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) {
        crc = Crc32c(crc, block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    return crc == 0x12345678 ? seconds + 1e-9 : seconds; // keeps the loop from being dropped
}

// Another program that loads the same disk: it writes 512 MiB into a file of folder and
// flushes it, over and over, until it is ended. Started before and ended after the run it
// competes with.
class CompetingWriter {
public:
    explicit CompetingWriter(const fs::path& folder) : path_(folder / "competing-writer.bin") {
        pid_ = ::fork();
        if (pid_ < 0) {
            Fail("fork the competing writer");
        }
        if (pid_ == 0) {
            Loop();
        }
        // Running, with its first round's bytes under way, before the contender starts.
        ::usleep(200000);
    }
    CompetingWriter(const CompetingWriter&) = delete;
    CompetingWriter& operator=(const CompetingWriter&) = delete;
    ~CompetingWriter() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        std::error_code ignored;
        fs::remove(path_, ignored);
    }

private:
    [[noreturn]] void Loop() {
        const int fd = ::open(path_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            _exit(3);
        }
        std::string block(std::size_t{1} << 20, 'w');
        for (unsigned round = 0;; ++round) {
            for (off_t at = 0; at < (off_t{512} << 20); at += static_cast<off_t>(block.size())) {
                block[0] = static_cast<char>(round);
                if (::pwrite(fd, block.data(), block.size(), at) !=
                    static_cast<ssize_t>(block.size())) {
                    _exit(3);
                }
            }
            ::fsync(fd);
        }
    }

    fs::path path_;
    pid_t pid_ = -1;
};

// One 1 GiB file with about 13 million occurrences, replaced by the program and by sd; then
// the roll-back of a run killed in the middle of that file.
void LargeFileRows(const fs::path& work, const std::string& self) {
    const fs::path dir = work / "large";
    const fs::path file = dir / "gross.txt";
    const fs::path state = work / "large-state";
    constexpr std::size_t size = std::size_t{1} << 30;
    constexpr std::size_t stride = 80;
    fs::remove_all(dir);
    fs::remove_all(state);
    fs::create_directories(dir);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const auto fresh = [&] {
        WriteFileWithFragments(file, size, stride);
        ::sync();
    };
    fresh();
    ChildRun run = RunChild({self, "replace", dir.string(), Fragment, Replacement}, true);
    Row("1G", "suchen und ersetzen, ~13 M Stellen", SecondsLine(run.output),
        static_cast<double>(size), run.peakKiB);
    Row("1G", "check after the write: read back", ReadBackSeconds(file), static_cast<double>(size));
    fresh();
    {
        const CompetingWriter writer(work);
        run = RunChild({self, "replace", dir.string(), Fragment, Replacement}, true);
    }
    Row("1G", "the same, beside a flushing writer", SecondsLine(run.output),
        static_cast<double>(size), run.peakKiB);
    if (HaveTool("sd")) {
        fresh();
        run = RunChild({"sd", "-s", Fragment, Replacement, file.string()}, true);
        Row("1G", "sd -s", run.seconds, static_cast<double>(size), run.peakKiB);
    }
    for (const std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
        fresh();
        const std::string what = "floor: blocks, " + std::to_string(chunk) + "-byte writes";
        Row("1G", what.c_str(), StreamingFloorSeconds(file, chunk), static_cast<double>(size));
    }
    fresh();
    Row("1G", "floor + journal, flushed in turn",
        StreamingFloorSeconds(file, 1000, work / "floor-journal"), static_cast<double>(size));
    // A run killed while it overwrites the file, as soon as its first bytes are new.
    fresh();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(self.c_str(), self.c_str(), "replace", dir.c_str(), Fragment, Replacement,
                static_cast<char*>(nullptr));
        _exit(127);
    }
    char head[sizeof "Zielfragment"] = {};
    for (;;) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = ::read(fd, head, std::strlen(Fragment));
        ::close(fd);
        if (n > 0 && std::memcmp(head, Fragment, std::strlen(Fragment)) != 0) {
            break;
        }
        ::usleep(1000);
    }
    ::usleep(300000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    run = RunChild({self, "recover"}, true);
    Row("1G", "roll-back of a 1 GiB record", run.seconds, static_cast<double>(size), run.peakKiB);
    unsetenv("XDG_STATE_HOME");
    fs::remove_all(dir);
    fs::remove_all(state);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// The replace of C1 and of one 1 GiB file, each alone and beside a competing writer on the
// same disk, in alternating rounds so that both see the same machine; medians, with the
// least and the most. With earlier, another build of this bench, its replace is timed in the
// same rounds, right after this one's.
int BusyRows(const fs::path& work, const std::string& self, int rounds,
             const std::string& earlier = "") {
    const fs::path c1 = work / "C1";
    const fs::path large = work / "large";
    const fs::path file = large / "gross.txt";
    const fs::path state = work / "busy-state";
    fs::create_directories(large);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::vector<std::string> programs = {self};
    if (!earlier.empty()) {
        programs.push_back(earlier);
    }
    std::vector<std::vector<double>> times(4 * programs.size());
    std::vector<long> peaks(times.size(), 0);
    const auto replace = [&](const std::string& program, const fs::path& dir, std::size_t row,
                             bool busy) {
        std::optional<CompetingWriter> writer;
        if (busy) {
            writer.emplace(work);
        }
        const ChildRun run =
            RunChild({program, "replace", dir.string(), Fragment, Replacement}, true);
        times[row].push_back(SecondsLine(run.output));
        peaks[row] = std::max(peaks[row], run.peakKiB);
    };
    for (int round = 0; round < rounds; ++round) {
        for (const bool busy : {round % 2 == 1, round % 2 == 0}) {
            for (std::size_t p = 0; p < programs.size(); ++p) {
                MakeCorpus(C1, c1);
                ::sync();
                FloorSeconds(c1, false);
                replace(programs[p], c1, 4 * p + (busy ? 1 : 0), busy);
                WriteFileWithFragments(file, std::size_t{1} << 30, 80);
                ::sync();
                replace(programs[p], large, 4 * p + (busy ? 3 : 2), busy);
            }
        }
    }
    static const char* const what[] = {"suchen und ersetzen", "the same, beside a flushing writer",
                                       "suchen und ersetzen, ~13 M Stellen",
                                       "the same, beside a flushing writer"};
    std::printf("median of %d runs each (least-most), alternating alone and beside a writer that "
                "flushes 512 MiB in a loop\n",
                rounds);
    for (std::size_t p = 0; p < programs.size(); ++p) {
        if (programs.size() > 1) {
            std::printf("%s:\n", programs[p].c_str());
        }
        for (std::size_t row = 0; row < 4; ++row) {
            const std::vector<double>& runs = times[4 * p + row];
            const auto [least, most] = std::minmax_element(runs.begin(), runs.end());
            const double bytes = row < 2 ? static_cast<double>(C1.fileSize) * CorpusFiles
                                         : double(std::size_t{1} << 30);
            Row(row < 2 ? "C1" : "1G", what[row], Median(runs), bytes, peaks[4 * p + row]);
            std::printf("    %.3f-%.3f s\n", *least, *most);
        }
    }
    unsetenv("XDG_STATE_HOME");
    fs::remove_all(c1);
    fs::remove_all(large);
    fs::remove_all(state);
    return 0;
}

// With onlyReplace, the replace rows of C1 and C2 alone.
int Report(const fs::path& work, const std::string& self, bool onlyReplace = false) {
    std::printf("best of %d runs each; the corpus is written anew before every run\n", Repetitions);
    for (const Corpus* corpus : {&C1, &C2}) {
        const fs::path dir = work / corpus->name;
        const double bytes = static_cast<double>(corpus->fileSize) * CorpusFiles;
        long peak = 0;
        auto command = [&](const char* which) {
            return [&, which] {
                const ChildRun run =
                    RunChild({self, which, dir.string(), Fragment, Replacement}, true);
                peak = std::max(peak, run.peakKiB);
                return SecondsLine(run.output);
            };
        };
        auto tool = [&](std::vector<std::string> args, bool withFiles) {
            return [&, args, withFiles] {
                return RunChild(withFiles ? WithFiles(args, dir) : args, true).seconds;
            };
        };

        if (!onlyReplace) {
            peak = 0;
            const double search = Best(*corpus, dir, command("search"));
            Row(corpus->name, "erstmal nur suchen (Button2Click)", search, bytes, peak);
            Row(corpus->name, "floor: 50,000-byte reads + memmem",
                Best(*corpus, dir, [&] { return FloorSeconds(dir, false); }), bytes);
            if (HaveTool("rg")) {
                Row(corpus->name, "rg -lF -j1",
                    Best(*corpus, dir, tool({"rg", "-lF", "-j1", Fragment, dir.string()}, false)),
                    bytes);
                Row(corpus->name, "rg -lF (all threads)",
                    Best(*corpus, dir, tool({"rg", "-lF", Fragment, dir.string()}, false)), bytes);
            }
            if (CanDropCaches()) {
                Row(corpus->name, "cold cache: erstmal nur suchen",
                    BestCold(*corpus, dir, command("search")), bytes);
                Row(corpus->name, "cold cache: floor, parallel reads",
                    BestCold(*corpus, dir, [&] { return ParallelReadSeconds(dir); }), bytes);
                if (HaveTool("rg")) {
                    Row(corpus->name, "cold cache: rg -lF",
                        BestCold(*corpus, dir, tool({"rg", "-lF", Fragment, dir.string()}, false)),
                        bytes);
                }
            }
            Row(corpus->name, "grep -lF -r",
                Best(*corpus, dir, tool({"grep", "-lF", "-r", Fragment, dir.string()}, false)),
                bytes);
        }

        peak = 0;
        const double replace = Best(*corpus, dir, command("replace"));
        Row(corpus->name, "suchen und ersetzen (Button1Click)", replace, bytes, peak);
        if (corpus == &C1) {
            peak = 0;
            const auto busy = [&] {
                const CompetingWriter writer(work);
                return command("replace")();
            };
            Row(corpus->name, "the same, beside a flushing writer", Best(*corpus, dir, busy), bytes,
                peak);
        }
        Row(corpus->name, "floor: reads + 1,000-byte writes",
            Best(*corpus, dir, [&] { return FloorSeconds(dir, true); }), bytes);
        Row(corpus->name, "floor + journal, flushed in turn",
            Best(*corpus, dir, [&] { return DurableFloorSeconds(dir, work / "floor-journal"); }),
            bytes);
        if (HaveTool("sd")) {
            Row(corpus->name, "sd -s",
                Best(*corpus, dir, tool({"sd", "-s", Fragment, Replacement}, true)), bytes);
        }
        Row(corpus->name, "sed -i",
            Best(
                *corpus, dir,
                tool({"sed", "-i", std::string("s/") + Fragment + "/" + Replacement + "/g"}, true)),
            bytes);
        fs::remove_all(dir);
    }
    if (!onlyReplace) {
        MemoryRows(work, self);
        LargeFileRows(work, self);
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: wandelwerk-bench corpus C1|C2 DIR\n"
                         "       wandelwerk-bench search|replace DIR FRAGMENT [REPLACEMENT]\n"
                         "       wandelwerk-bench report WORKDIR\n"
                         "       wandelwerk-bench replacerows WORKDIR\n"
                         "       wandelwerk-bench large WORKDIR\n"
                         "       wandelwerk-bench busy WORKDIR [ROUNDS [EARLIER]]\n"
                         "       wandelwerk-bench recover\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "corpus" && (args[1] == "C1" || args[1] == "C2")) {
        MakeCorpus(args[1] == "C1" ? C1 : C2, args[2]);
        return 0;
    }
    if (args.size() >= 3 && args.size() <= 4 && (args[0] == "search" || args[0] == "replace")) {
        return RunCommand(args[0], args[1], args[2], args.size() == 4 ? args[3] : "");
    }
    if (args.size() == 1 && args[0] == "recover") {
        return Recover();
    }
    if (args.size() == 2 && args[0] == "large") {
        LargeFileRows(args[1], fs::canonical("/proc/self/exe").string());
        return 0;
    }
    if (args.size() >= 2 && args.size() <= 4 && args[0] == "busy") {
        return BusyRows(args[1], fs::canonical("/proc/self/exe").string(),
                        args.size() >= 3 ? std::max(1, std::atoi(args[2].c_str())) : 4,
                        args.size() == 4 ? fs::canonical(args[3]).string() : "");
    }
    if (args.size() == 2 && args[0] == "replacerows") {
        return Report(args[1], fs::canonical("/proc/self/exe").string(), true);
    }
    if (args.size() == 2 && args[0] == "report") {
        return Report(args[1], fs::canonical("/proc/self/exe").string());
    }
    return Usage();
}
