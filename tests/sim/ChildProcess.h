#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace simtest {

// A program run by a test with its standard output and error on pipes; every
// wait is bounded.
class ChildProcess
{
public:
    explicit ChildProcess(std::vector<std::string> argv);
    ~ChildProcess(); // SIGKILL and reap if still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    // The next line of standard output, or "" when none comes in time.
    std::string readLine(int timeoutMs = 10000);
    // The first line of standard error that starts with `prefix`, or "" when
    // none comes in time.
    std::string readErrorLine(const std::string &prefix, int timeoutMs = 10000);
    // Waits for the exit (reading the output meanwhile); the status or -1.
    int wait(int timeoutMs = 15000);
    const std::string &output() const { return m_stdout; }
    const std::string &errors() const { return m_stderr; }

private:
    bool pump(int timeoutMs);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_stdout;
    std::size_t m_consumed = 0;
    std::string m_stderr;
};

// True when any process on the machine has `text` in its command line.
bool anyProcessMentions(const std::string &text);

} // namespace simtest
