/*
 * Forks a program and gathers its two output pipes into strings that only grow. pump() is the one
 * place that reads the pipes; the line readers and wait() call it in a loop until they have what
 * they want or a deadline passes. A descriptor of -1 means that the stream has ended, and a pid of
 * -1 that there is no child left to reap. Standard output has a mark behind the last line handed
 * out, while standard error is searched from its start on every call.
 */
#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace simtest {

ChildProcess::ChildProcess(std::vector<std::string> argv)
{
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the new program; the copies made by dup2
    // do not inherit the flag. On failure the pid stays -1, and wait() returns -1 at once.
    if (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)
        return;
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (auto &arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        // The setting survives execv, so the program dies even when the test process is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execv(args[0], args.data());
        // exit() would flush stdio buffers copied from the parent and run its exit handlers.
        _exit(127);
    }
    // While the parent held a write end, reading would never reach end of file.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
}

ChildProcess::~ChildProcess()
{
    // The check matters: kill with pid -1 would signal every process the user may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        close(m_out);
    if (m_err >= 0)
        close(m_err);
}

bool ChildProcess::pump(int timeoutMs)
{
    // poll skips negative descriptors, so an ended stream needs no special case.
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0)
        return false;
    char buffer[4096];
    bool any = false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            (i == 0 ? m_stdout : m_stderr).append(buffer, static_cast<std::size_t>(n));
            any = true;
        } else {
            close(fds[i].fd);
            (i == 0 ? m_out : m_err) = -1;
        }
    }
    return any || m_out >= 0 || m_err >= 0;
}

std::string ChildProcess::readLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_stdout.find('\n', m_consumed) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The deadline is fixed before the loop, so output arriving in pieces cannot stretch the
        // wait. A last line without a newline is not returned.
        if (left <= 0 || (m_out < 0 && m_err < 0) || !pump(static_cast<int>(left)))
            return {};
    }
    const std::size_t end = m_stdout.find('\n', m_consumed);
    std::string line = m_stdout.substr(m_consumed, end - m_consumed);
    // With "a\nb\n" collected, the first call returns "a" and moves the mark to 2, where the next
    // search starts.
    m_consumed = end + 1;
    return line;
}

std::string ChildProcess::readErrorLine(const std::string &prefix, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const std::size_t start = m_stderr.rfind("\n" + prefix) != std::string::npos
                                      ? m_stderr.find("\n" + prefix) + 1
                                      : (m_stderr.rfind(prefix, 0) == 0 ? 0 : std::string::npos);
        const std::size_t end =
            start == std::string::npos ? std::string::npos : m_stderr.find('\n', start);
        if (end != std::string::npos)
            return m_stderr.substr(start, end - start);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || (m_out < 0 && m_err < 0) || !pump(static_cast<int>(left)))
            return {};
    }
}

int ChildProcess::wait(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // Collects what was still in the pipes at exit; a descendant holding them open ends
            // this after 100 ms of silence.
            while (pump(100)) {
            }
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            // As in a shell, death by SIGTERM (15) gives 143.
            return 128 + WTERMSIG(status);
        }
        // Reading while waiting keeps a full pipe from blocking the child.
        if (m_out >= 0 || m_err >= 0)
            pump(20);
        else
            usleep(10000);
    }
    return -1;
}

bool anyProcessMentions(const std::string &text)
{
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "cmdline");
        // The extra parentheses keep this from being parsed as a function declaration. Arguments
        // are separated by NUL bytes, so a text that spans two arguments with a space does not
        // match.
        const std::string cmdline((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        if (cmdline.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace simtest
