#pragma once

#include <atomic>
#include <string>
#include <thread>

struct sd_bus;
struct sd_bus_slot;

// A location service that hands out clients by a reply of the wrong type: it
// owns the service's name and answers CreateClient and GetClient with a
// string that is no object path, so the client proxy made of it is not valid.
// It serves from a thread of its own until it is destroyed.
class WrongReplyService
{
public:
    explicit WrongReplyService(const std::string &busAddress);
    ~WrongReplyService();
    WrongReplyService(const WrongReplyService &) = delete;
    WrongReplyService &operator=(const WrongReplyService &) = delete;

    bool isServing() const { return m_thread.joinable(); }

private:
    sd_bus *m_bus = nullptr;
    sd_bus_slot *m_slot = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
