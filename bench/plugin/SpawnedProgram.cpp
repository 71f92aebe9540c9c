/*
 * Starts a child program with its output on a pipe, and reads a process's CPU time from /proc.
 */
#include "SpawnedProgram.h"

#include <cstdio>
#include <string>
#include <unistd.h>

pid_t spawnWithStdout(char *const argv[], int &out)
{
    int fds[2];
    if (pipe(fds) < 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execvp(argv[0], argv);
        // Reached only when exec fails; _exit leaves stdio buffers copied from the parent
        // unflushed.
        _exit(127);
    }
    // Left open here, this end would keep readers of `out` from seeing end-of-file.
    close(fds[1]);
    out = fds[0];
    return pid;
}

long long cpuNsOf(pid_t pid)
{
    const std::string name = "/proc/" + std::to_string(pid) + "/schedstat";
    FILE *file = std::fopen(name.c_str(), "r");
    if (!file)
        return -1;
    long long ns = -1;
    if (std::fscanf(file, "%lld", &ns) != 1)
        ns = -1;
    std::fclose(file);
    return ns;
}
