// The program with its real start-up and its real "suchen und ersetzen", run as a process of
// its own so that tests can kill it, signal it, pause it or take its display away.
//
//   rewrite_child replace FRAGMENT REPLACEMENT FILE...   prints "summary: ..." or "error ..."
//   rewrite_child recover                                 prints what start-up put back
//   rewrite_child idle                                    waits in the message loop
//
// Set in the environment: WANDELWERK_KILL_AT_STEP (a file-layer step, see FileSeam),
// WANDELWERK_KILL_RECOVERY_AT_STEP (the same, counted in the start's roll-back),
// WANDELWERK_FAIL_WRITES_FROM (every write(2) from that one on fails with EIO),
// WANDELWERK_FAIL_WRITE (only that write(2) fails with EIO),
// WANDELWERK_GROUP_BYTES (the rewrite's group limit), WANDELWERK_STREAM_FROM (the size from
// which a file is replaced block by block), WANDELWERK_ANNOUNCE_WRITES (prints
// "writing" once the first chunk is out), WANDELWERK_ANNOUNCE_FILES (prints "progress: " and
// the progress line at the first chunk of each file), WANDELWERK_STOP_WHEN_WRITING (then stops
// itself, as a program that another one paused), WANDELWERK_STOP_AT_CHUNK (the same at the pump
// after that chunk of the pass, counted from 1) and WANDELWERK_STOP_AFTER_SUMMARY (stops itself
// right after the summary, before anything of the program's end can flush) and
// WANDELWERK_STOP_BEFORE_LOCK (stops itself just before it asks for that write lock, counted
// from 1 over its start and its pass: a journal's or a file's).
#include "app/Startup.h"
#include "engine/Journal.h"
#include "engine/Rewrite.h"
#include "engine/WholeFile.h"
#include "form/Unit1.h"
#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "toolkit/Application.h"
#include "toolkit/OpenDialog.h"

#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

sys::FileSeam RecoverySeam;
sys::FileSeam Seam;
bool Announced = false;

int Number(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? std::atoi(value) : 0;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int StopAtChunk = 0;
int StopBeforeLock = 0;
int LocksAsked = 0;
int ChunksWritten = 0;
bool AnnounceFiles = false;
std::string LastProgress;

void AnnouncingPump() {
    if (AnnounceFiles) {
        if (const std::string line = Form1->Memo2->Text(); line != LastProgress) {
            LastProgress = line;
            Say("progress: " + line);
        }
    }
    if (StopAtChunk > 0) {
        if (++ChunksWritten == StopAtChunk) {
            Say("writing");
            ::raise(SIGSTOP);
        }
    } else if (!Announced) {
        Announced = true;
        Say("writing");
        if (std::getenv("WANDELWERK_STOP_WHEN_WRITING") != nullptr) {
            ::raise(SIGSTOP);
        }
    }
    Application->PumpMessages();
}

// Another program gets the moment between two locks: this one stops, as a program that was
// paused, until the test lets it go on.
void StopBeforeLockOn(sys::FileSeam& seam) {
    seam.beforeTryLock = [&seam] {
        if (++LocksAsked == StopBeforeLock) {
            ::raise(SIGSTOP);
        } else {
            StopBeforeLockOn(seam);
        }
    };
}

void Start(int& argc, char** argv) {
    RecoverySeam.killAtStep = Number("WANDELWERK_KILL_RECOVERY_AT_STEP");
    StopBeforeLock = Number("WANDELWERK_STOP_BEFORE_LOCK");
    if (StopBeforeLock > 0) {
        StopBeforeLockOn(RecoverySeam);
        StopBeforeLockOn(Seam);
    }
    if (RecoverySeam.killAtStep != 0 || StopBeforeLock > 0) {
        sys::ActiveFileSeam = &RecoverySeam;
    }
    StartWandelwerk(argc, argv, RecoveryNotice::StandardOutput);
    sys::ActiveFileSeam = nullptr;
    Seam.killAtStep = Number("WANDELWERK_KILL_AT_STEP");
    Seam.failWrite = Number("WANDELWERK_FAIL_WRITES_FROM");
    Seam.failLaterWrites = true;
    if (const int write = Number("WANDELWERK_FAIL_WRITE"); write != 0) {
        Seam.failWrite = write;
        Seam.failLaterWrites = false;
    }
    Seam.failErrno = EIO;
    if (Seam.killAtStep != 0 || Seam.failWrite != 0 || LocksAsked < StopBeforeLock) {
        sys::ActiveFileSeam = &Seam;
    }
    if (const int bytes = Number("WANDELWERK_GROUP_BYTES"); bytes > 0) {
        ProgramRewriteGroup().SetLimit(static_cast<std::uint64_t>(bytes));
    }
    StopAtChunk = Number("WANDELWERK_STOP_AT_CHUNK");
    if (const int bytes = Number("WANDELWERK_STREAM_FROM"); bytes > 0) {
        ProgramRewriteGroup().SetStreamingFrom(static_cast<std::uint64_t>(bytes));
    }
    AnnounceFiles = std::getenv("WANDELWERK_ANNOUNCE_FILES") != nullptr;
    if (std::getenv("WANDELWERK_ANNOUNCE_WRITES") != nullptr || AnnounceFiles ||
        std::getenv("WANDELWERK_STOP_WHEN_WRITING") != nullptr || StopAtChunk > 0) {
        SetMessagePump(AnnouncingPump);
    }
}

int Replace(const std::string& fragment, const std::string& replacement,
            const std::vector<std::string>& files) {
    TOpenDialog::SetScriptedAnswer(
        [files](const TOpenDialog&) -> std::optional<std::vector<std::string>> { return files; });
    Form1->SpeedButton1Click(Form1);
    Form1->Button4Click(Form1);
    Form1->edit2->SetText(fragment);
    Form1->Edit3->SetText(replacement);
    int status = 0;
    // From inside the message loop, as a click would run it.
    QTimer::singleShot(0, [&] {
        try {
            Form1->Button1Click(Form1);
            Say("summary: " + Form1->Memo1->Text());
            if (std::getenv("WANDELWERK_STOP_AFTER_SUMMARY") != nullptr) {
                ::raise(SIGSTOP);
            }
        } catch (const sys::InOutError& error) {
            Say("error " + std::to_string(error.Number()) + ": " + error.what());
            RetireToldRollBacks();
            status = 3;
        }
        Form1->Close();
    });
    Application->Run();
    CloseJournal();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    int toolkitArgc = 1;
    if (args.size() >= 4 && args[0] == "replace") {
        Start(toolkitArgc, argv);
        return Replace(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    }
    if (args.size() == 1 && args[0] == "recover") {
        Start(toolkitArgc, argv);
        Application->Shutdown();
        return 0;
    }
    if (args.size() == 1 && args[0] == "idle") {
        Start(toolkitArgc, argv);
        QTimer::singleShot(0, [] { Say("ready"); });
        Application->Run();
        return 0;
    }
    std::fprintf(stderr, "usage: rewrite_child replace|recover|idle ...\n");
    return 2;
}
