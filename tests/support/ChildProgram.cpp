/*
 * Runs a child process and collects its output through two pipes without ever waiting unbounded
 * for it. pump is the one place that reads the pipes, appending to m_out and m_err; the line
 * readers, drain and wait call it in a loop. reap is the one place that collects the exit status,
 * and it sets m_pid to -1 so that no later signal can hit a reused process id. A descriptor of -1
 * likewise marks a closed pipe.
 */
#include "ChildProgram.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace zutest {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as an endless wait.
int remainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
int statusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// In the child, between fork and exec: only async-signal-safe work and setenv.
[[noreturn]] void execChild(const std::string &path, const std::vector<std::string> &args,
                            const std::map<std::string, std::string> &environment, int outFd,
                            int errFd, pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come; a
    // changed parent id reveals that.
    if (getppid() != parent)
        _exit(127);
    // The copies made by dup2 lose the close-on-exec flag, so they survive execv while the
    // original pipe ends are closed by it.
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    for (const auto &[name, value] : environment) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and the buffered output
    // inherited from the parent.
    _exit(127);
}

} // namespace

// Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> ProgramResult::outLines() const
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(out.substr(start));
            break;
        }
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

ChildProgram::ChildProgram(std::string path, std::vector<std::string> args,
                           std::map<std::string, std::string> environment)
    : m_path(std::move(path)), m_args(std::move(args)), m_environment(std::move(environment))
{}

ChildProgram::~ChildProgram()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        reap(5000);
    }
    if (m_outFd >= 0)
        close(m_outFd);
    if (m_errFd >= 0)
        close(m_errFd);
}

bool ChildProgram::start()
{
    int out[2];
    int err[2];
    // Close-on-exec keeps these ends out of other programs the test starts; a stray write end
    // would hold back the end of file.
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0)
        execChild(m_path, m_args, m_environment, out[1], err[1], parent);
    // The parent must give up its write ends, or the pipes would never report end of file.
    close(out[1]);
    close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
    if (m_pid < 0) {
        close(m_outFd);
        close(m_errFd);
        m_outFd = m_errFd = -1;
        return false;
    }
    return true;
}

bool ChildProgram::pump(int timeoutMs)
{
    // poll skips negative descriptors and leaves their revents at 0, so a closed pipe needs no
    // special case.
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (m_outFd < 0 && m_errFd < 0)
        return false;
    const int ready = poll(fds, 2, timeoutMs);
    // A timeout or an interrupted poll still returns true: the pipes are open and the caller
    // decides by its own deadline.
    if (ready <= 0)
        return true;
    int *descriptors[2] = {&m_outFd, &m_errFd};
    std::string *buffers[2] = {&m_out, &m_err};
    for (int i = 0; i < 2; ++i) {
        if (*descriptors[i] < 0 || fds[i].revents == 0)
            continue;
        char chunk[4096];
        // One read per ready pipe, at most 4096 bytes, since a second could block.
        const ssize_t count = read(*descriptors[i], chunk, sizeof chunk);
        if (count > 0) {
            buffers[i]->append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            close(*descriptors[i]);
            *descriptors[i] = -1;
        }
    }
    return true;
}

std::optional<std::string> ChildProgram::readLine(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked up before the deadline, so a line already buffered is returned even with a
        // timeout of 0. An unfinished last line is left for wait.
        const std::size_t end = m_out.find('\n', m_outRead);
        if (end != std::string::npos) {
            std::string line = m_out.substr(m_outRead, end - m_outRead);
            m_outRead = end + 1;
            return line;
        }
        if (Clock::now() >= deadline || m_outFd < 0)
            return std::nullopt;
        pump(remainingMs(deadline));
    }
}

// Consumes nothing and starts from the beginning of m_err on each call, so asking again for the
// same prefix returns the same line.
std::optional<std::string> ChildProgram::readErrorLine(const std::string &prefix, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t searched = 0; // m_err up to here holds whole lines without `prefix`
    for (;;) {
        for (std::size_t end; (end = m_err.find('\n', searched)) != std::string::npos;
             searched = end + 1) {
            if (m_err.compare(searched, prefix.size(), prefix) == 0)
                return m_err.substr(searched, end - searched);
        }
        if (Clock::now() >= deadline || (m_outFd < 0 && m_errFd < 0))
            return std::nullopt;
        pump(remainingMs(deadline));
    }
}

void ChildProgram::drain()
{
    constexpr int silenceMs = 100;
    // The descriptors are part of the state, so a pipe that closes counts as progress just as new
    // bytes do.
    const auto state = [this] { return std::tuple(m_out.size(), m_err.size(), m_outFd, m_errFd); };
    while (m_outFd >= 0 || m_errFd >= 0) {
        const auto before = state();
        pump(silenceMs);
        if (state() == before)
            return;
    }
}

void ChildProgram::sendSignal(int signal)
{
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

// With a timeout of 0 this makes a single attempt. If waitpid itself fails, for instance because
// there is no such child, the status becomes -1.
void ChildProgram::reap(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_pid > 0) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR)) {
            m_status = done == m_pid ? statusOf(status) : -1;
            m_pid = -1;
            return;
        }
        if (Clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ProgramResult ChildProgram::wait(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Reads while it waits, because a child blocked on a full pipe would never end. The 20 ms
    // limit lets its end be noticed even when a grandchild keeps the pipes open.
    while (m_pid > 0 && Clock::now() < deadline) {
        reap(0);
        if (m_pid <= 0)
            break;
        // With both pipes closed pump returns at once; the sleep keeps the loop from spinning
        // until the child ends.
        if (!pump(std::min(remainingMs(deadline), 20)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ProgramResult result;
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        reap(5000);
        result.exitStatus = -1;
    } else {
        result.exitStatus = m_status;
    }
    drain();
    // After "ab\ncd" and one readLine, only "cd" is left to return.
    result.out = m_out.substr(m_outRead);
    result.err = m_err;
    return result;
}

ProgramResult runProgram(const std::string &path, const std::vector<std::string> &args,
                         const std::map<std::string, std::string> &environment, int timeoutMs)
{
    ChildProgram program(path, args, environment);
    // A failed pipe or fork gives the default result, status -1 and no output; a path that cannot
    // be executed gives 127 instead.
    if (!program.start())
        return {};
    return program.wait(timeoutMs);
}

} // namespace zutest
