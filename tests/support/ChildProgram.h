#pragma once

#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zutest {

// What a finished child left behind.
struct ProgramResult
{
    int exitStatus = -1; // the exit status; 128 + signal when killed; -1 on time-out
    std::string out;     // standard output (what readLine has not handed out)
    std::string err;     // standard error
    std::vector<std::string> outLines() const;
};

// A program run as a child process with pipes on its standard output and
// error, the test's environment plus `environment` (an empty value unsets a
// variable). Every wait is bounded; a child still running at destruction is
// killed and reaped.
class ChildProgram
{
public:
    ChildProgram(std::string path, std::vector<std::string> args,
                 std::map<std::string, std::string> environment = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;

    bool start();
    pid_t pid() const { return m_pid; } // -1 before start and once reaped
    // The next whole line of standard output; nullopt when none arrives in time.
    std::optional<std::string> readLine(int timeoutMs);
    // The first whole line of standard error that starts with `prefix`;
    // nullopt when none arrives in time.
    std::optional<std::string> readErrorLine(const std::string &prefix, int timeoutMs);
    const std::string &errors() const { return m_err; } // standard error so far
    void sendSignal(int signal);
    // Waits for the child to end and collects the rest of its output; on
    // time-out the child is killed and exitStatus is -1. Output that a
    // grandchild still holding the pipes writes later is not waited for.
    ProgramResult wait(int timeoutMs);

private:
    bool pump(int timeoutMs); // reads what is there; false when both pipes are closed
    void drain();             // reads until the pipes close or stay silent a moment
    void reap(int timeoutMs);

    std::string m_path;
    std::vector<std::string> m_args;
    std::map<std::string, std::string> m_environment;
    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
    std::size_t m_outRead = 0; // bytes of m_out handed out by readLine
    int m_status = -1;
};

// Runs a program to its end (bounded) and returns what it left.
ProgramResult runProgram(const std::string &path, const std::vector<std::string> &args,
                         const std::map<std::string, std::string> &environment = {},
                         int timeoutMs = 30000);

} // namespace zutest
