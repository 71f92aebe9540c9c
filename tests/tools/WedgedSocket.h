#pragma once

#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A bus address whose socket takes connections into its backlog and never
// answers them: a bus daemon that is wedged.
class WedgedSocket
{
public:
    WedgedSocket()
    {
        char pattern[] = "/tmp/zu-wedged-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_directory = pattern;
        const std::string path = m_directory + "/socket";
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (m_fd >= 0 &&
            bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            listen(m_fd, 16) == 0)
            m_address = "unix:path=" + path;
    }
    ~WedgedSocket()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (!m_directory.empty()) {
            unlink((m_directory + "/socket").c_str());
            rmdir(m_directory.c_str());
        }
    }
    WedgedSocket(const WedgedSocket &) = delete;
    WedgedSocket &operator=(const WedgedSocket &) = delete;

    const std::string &address() const { return m_address; } // empty when it could not be made

    // True once a client's connection waits in the backlog: the client has
    // come as far as connecting (for a program: past its set-up).
    bool waitForConnection(int timeoutMs) const
    {
        pollfd watched{m_fd, POLLIN, 0};
        return m_fd >= 0 && poll(&watched, 1, timeoutMs) == 1;
    }
    // Takes the connections of earlier clients out of the backlog and closes
    // them, so that waitForConnection sees only the next one.
    void dropWaiting()
    {
        while (waitForConnection(0)) {
            const int connection = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            close(connection);
        }
    }

private:
    std::string m_directory;
    int m_fd = -1;
    std::string m_address;
};
