#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// A program started by a test, with its standard output on a pipe.
class ChildProcess {
public:
    // Starts program with args and, on top of this process's environment, the NAME=value
    // pairs of env; beforeExec runs in the child first (to enter a namespace, say).
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env,
                 const std::function<void()>& beforeExec = {}) {
        int channel[2];
        if (::pipe2(channel, O_CLOEXEC) != 0) {
            std::abort();
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // A group of its own: a stopped child in the test's group would get SIGHUP and
            // SIGCONT from the kernel as soon as another child exits, if the test runs as a
            // session leader, as CTest starts it.
            ::setpgid(0, 0);
            ::dup2(channel[1], STDOUT_FILENO);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            for (const std::string& pair : env) {
                ::putenv(const_cast<char*>(pair.c_str()));
            }
            if (beforeExec) {
                beforeExec();
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(channel[1]);
        out_ = channel[0];
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        ::close(out_);
    }

    pid_t Pid() const { return pid_; }

    // The next line of output without its newline; "" at the end of the output.
    std::string ReadLine() {
        std::string line;
        char c;
        while (Read(&c) && c != '\n') {
            line += c;
        }
        output_ += line + "\n";
        return line;
    }

    // Waits for the program to end; reads what it still prints.
    void Wait() {
        char c;
        while (Read(&c)) {
            output_ += c;
        }
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    // Whether the program still runs; one that ended stays to be waited for.
    bool Running() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    // Waits until the program has stopped itself.
    bool WaitUntilStopped() {
        int status = 0;
        return ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }

    bool Signaled() const { return WIFSIGNALED(status_); }
    int Signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
    int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    const std::string& Output() const { return output_; }

private:
    bool Read(char* c) {
        ssize_t n;
        while ((n = ::read(out_, c, 1)) < 0 && errno == EINTR) {
        }
        return n == 1;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = 0;
    std::string output_;
};

} // namespace testsupport
