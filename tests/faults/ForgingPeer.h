#pragma once

#include <atomic>
#include <string>
#include <thread>

struct sd_bus;
struct sd_bus_slot;

// Another peer on the bus that tries to feed the application a location: it
// serves a Location object of its own and sends the Client's LocationUpdated
// signal for the application's client, broadcast and straight to the
// application's connection. It counts every read of its Location, which it
// serves from a thread of its own so that a read could never block the test.
class ForgingPeer
{
public:
    static constexpr const char *LocationPath = "/io/zuframework/Forged/Location/1";

    explicit ForgingPeer(const std::string &busAddress);
    ~ForgingPeer();
    ForgingPeer(const ForgingPeer &) = delete;
    ForgingPeer &operator=(const ForgingPeer &) = delete;

    bool isConnected() const { return m_bus != nullptr; }
    // Before serve(): emits LocationUpdated("/", LocationPath) from `clientPath`.
    bool broadcastLocationUpdated(const std::string &clientPath);
    bool sendLocationUpdatedTo(const std::string &destination, const std::string &clientPath);
    // Answers calls until the peer is destroyed.
    void serve();
    int reads() const { return m_reads.load(); }
    void noteRead() { ++m_reads; } // from the serving thread

private:
    bool emitLocationUpdated(const char *destination, const std::string &clientPath);

    sd_bus *m_bus = nullptr;
    sd_bus_slot *m_slot = nullptr;
    std::atomic<int> m_reads{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
