#include "system/Termination.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace sys {

namespace {

volatile std::sig_atomic_t PendingSignal = 0;
int WakeUpPipe[2] = {-1, -1};

constexpr int RequestSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

extern "C" void NoteTerminationRequest(int signalNumber) {
    // The handler may interrupt code that is about to read errno, and write can change it.
    const int savedErrno = errno;
    // The first request wins: SIGINT followed by SIGTERM leaves SIGINT pending.
    if (PendingSignal == 0) {
        PendingSignal = signalNumber;
    }
    const char wake = 1;
    // The pipe does not block, so a full one fails the write instead of hanging the handler; the
    // bytes already in it still wake the reader.
    [[maybe_unused]] const ssize_t ignored = ::write(WakeUpPipe[1], &wake, 1);
    errno = savedErrno;
}

} // namespace

void CatchTerminationRequests() {
    if (WakeUpPipe[0] >= 0) {
        return;
    }
    if (::pipe2(WakeUpPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        WakeUpPipe[0] = WakeUpPipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = NoteTerminationRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : RequestSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    // A file-size limit then fails the write with EFBIG, which ends the command with its
    // error, instead of killing the program in the middle of a file.
    ::signal(SIGXFSZ, SIG_IGN);
    // A display connection that breaks while a request is sent then fails that write with
    // EPIPE and ends the program as a lost display does, instead of killing it at once.
    ::signal(SIGPIPE, SIG_IGN);
}

int TerminationWakeUpHandle() {
    return WakeUpPipe[0];
}

void DrainTerminationWakeUps() {
    char block[64];
    // Ends when the empty non-blocking pipe fails the read. PendingSignal is untouched, so
    // draining forgets no request.
    while (::read(WakeUpPipe[0], block, sizeof block) > 0) {
    }
}

void RequestTermination(int signalNumber) {
    NoteTerminationRequest(signalNumber);
}

int PendingTerminationSignal() {
    return PendingSignal;
}

void EndWithSignal(int signalNumber) {
    struct sigaction action {};
    // With the handler still installed or the signal blocked, raise would not end the process.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    // Reached only if the signal's default action does not end the process; SIGTERM, 15, would
    // give 143.
    std::_Exit(128 + signalNumber);
}

} // namespace sys
