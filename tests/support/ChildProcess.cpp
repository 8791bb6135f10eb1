/*
 * Starts a program as a child process for tests. Its environment is built from the options, its
 * standard error (and optionally standard output) feeds a pipe, and on request a readiness pipe
 * sits on descriptor 3. The constructor prepares everything before fork, so the child only
 * duplicates descriptors, sets the limit and ids, and execs. ReadMoreOutput gathers output into
 * m_stderr and is driven by WaitForOutput, WaitForReadyLine and Wait. Wait records the exit code
 * once, and the destructor kills and reaps a child that was never waited for.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace tkw::test {
namespace {

// The pointers point into the strings, which must outlive the execve call; the null entry ends the
// array as execve requires.
std::vector<char*> PointersOf(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment;
    for (const auto& [name, value] : options.environment) {
        environment.push_back(name + "=" + value);
    }
    if (options.withReadyPipe) {
        // The child finds the readiness pipe through this variable, matching the dup2 onto
        // descriptor 3 below.
        environment.push_back("TARNWICK_READY_FD=3");
    }
    std::vector<char*> argv = PointersOf(arguments);
    std::vector<char*> envp = PointersOf(environment);

    int errPipe[2];
    int readyPipe[2] = {-1, -1};
    // O_CLOEXEC keeps all pipe ends out of the executed program; only the copies made by dup2
    // survive exec.
    if (::pipe2(errPipe, O_CLOEXEC) != 0 ||
        (options.withReadyPipe && ::pipe2(readyPipe, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe failed");
    }
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        ::dup2(errPipe[1], STDERR_FILENO);  // dup2 clears close-on-exec on the copy
        if (options.stdoutToo) {
            ::dup2(errPipe[1], STDOUT_FILENO);
        }
        if (options.withReadyPipe) {
            ::dup2(readyPipe[1], 3);
        }
        // Exit codes 121 to 123 tell which setup step failed in the child, and 127 that execve
        // failed.
        if (options.fileSizeLimit) {
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::signal(SIGXFSZ, SIG_DFL);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(123);
            }
        }
        // The group is set before the user, since after giving up the user id the process may no
        // longer change its group.
        if (options.runAsGroup && ::setgid(*options.runAsGroup) != 0) {
            ::_exit(121);
        }
        if (options.runAsUser && ::setuid(*options.runAsUser) != 0) {
            ::_exit(122);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    m_stderrFd = errPipe[0];
    if (options.withReadyPipe) {
        ::close(readyPipe[1]);
        m_readyFd = readyPipe[0];
    }
}

ChildProcess::~ChildProcess() {
    if (!m_exitCode && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
    for (int fd : {m_stderrFd, m_readyFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Reads the readiness pipe one byte at a time until a newline. It returns nothing if the deadline
// passes, poll fails, or the pipe closes before a full line.
std::optional<std::string> ChildProcess::WaitForReadyLine(std::chrono::seconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fds[2] = {{m_readyFd, POLLIN, 0}, {m_stderrFd, POLLIN, 0}};
        if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        if (fds[1].revents != 0) {
            ReadMoreOutput();  // keep the child from blocking on a full pipe
        }
        if (fds[0].revents == 0) {
            continue;
        }
        char c = 0;
        const ssize_t n = ::read(m_readyFd, &c, 1);
        if (n <= 0) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

// Returns false if the child closes standard error before the text has appeared.
bool ChildProcess::WaitForOutput(const std::string& text) {
    while (m_stderr.find(text) == std::string::npos) {
        if (!ReadMoreOutput()) {
            return false;
        }
    }
    return true;
}

void ChildProcess::Signal(int signal) {
    ::kill(m_pid, signal);
}

// Returns after one successful read, so callers loop; EINTR is retried instead of being taken as
// the end.
bool ChildProcess::ReadMoreOutput() {
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(m_stderrFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // the child closed it (ended), or the pipe failed
        }
        m_stderr.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
}

int ChildProcess::Wait() {
    if (m_exitCode) {
        return *m_exitCode;
    }
    // Read standard error to its end (the child closes it when it ends).
    while (ReadMoreOutput()) {
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives 128 plus the signal number, as shells report it, so the
    // destructor's SIGKILL gives 137.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *m_exitCode;
}

std::map<std::string, std::string> IsolatedEnvironment(const std::filesystem::path& root) {
    std::map<std::string, std::string> environment = {
        {"HOME", (root / "home").native()},
        {"XDG_CONFIG_HOME", (root / "config").native()},
        {"XDG_RUNTIME_DIR", (root / "runtime").native()},
        {"PATH", "/usr/bin:/bin"},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"TARNWICK_NO_MESSAGE_BOXES", "1"},
        {"TZ", "UTC"},
    };
    // Sanitizer options are passed through so that an instrumented build keeps its settings in the
    // child.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment[name] = value;
        }
    }
    return environment;
}

}  // namespace tkw::test
