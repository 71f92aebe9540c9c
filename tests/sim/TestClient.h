#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <systemd/sd-bus.h>

namespace simtest {

struct Stamp
{
    uint64_t seconds = 0;
    uint64_t microseconds = 0;
};

// A GeoClue2 client written directly on sd-bus, for driving the simulator the
// way an application would. Every call waits at most `timeoutUs`.
class TestClient
{
public:
    explicit TestClient(const std::string &address);
    ~TestClient();
    TestClient(const TestClient &) = delete;
    TestClient &operator=(const TestClient &) = delete;

    bool isConnected() const { return m_bus != nullptr; }
    sd_bus *bus() const { return m_bus; } // for calls the helpers below do not make
    std::string uniqueName() const;

    // A method without arguments returning nothing or one object path; the
    // error name ("" on success) in `errorName`.
    std::string call(const std::string &path, const char *interface, const char *member,
                     std::string *errorName = nullptr, uint64_t timeoutUs = 5'000'000);
    std::string getClient(std::string *errorName = nullptr);

    // Property reads and writes; nullopt (and the error name) on failure or a
    // value of another type.
    std::optional<double> getDouble(const std::string &path, const char *interface,
                                    const char *name, std::string *errorName = nullptr);
    std::optional<uint32_t> getUint(const std::string &path, const char *interface,
                                    const char *name, std::string *errorName = nullptr);
    std::optional<bool> getBool(const std::string &path, const char *interface, const char *name,
                                std::string *errorName = nullptr);
    std::optional<std::string> getString(const std::string &path, const char *interface,
                                         const char *name, std::string *errorName = nullptr);
    std::optional<std::string> getPath(const std::string &path, const char *interface,
                                       const char *name, std::string *errorName = nullptr);
    std::optional<Stamp> getStamp(const std::string &path, const char *interface, const char *name,
                                  std::string *errorName = nullptr);
    std::string setString(const std::string &path, const char *name, const std::string &value);
    std::string setUint(const std::string &path, const char *name, uint32_t value);

    // LocationUpdated signals received so far: (old, new).
    const std::vector<std::pair<std::string, std::string>> &updates() const { return m_updates; }
    // Processes the bus until `count` updates have come, at most `timeoutMs`.
    bool waitForUpdates(std::size_t count, int timeoutMs = 5000);
    void dispatchPending();

private:
    static int onLocationUpdated(sd_bus_message *message, void *userdata, sd_bus_error *error);
    template <typename T>
    std::optional<T> get(const std::string &path, const char *interface, const char *name,
                         const char *signature, std::string *errorName);

    sd_bus *m_bus = nullptr;
    sd_bus_slot *m_match = nullptr;
    std::vector<std::pair<std::string, std::string>> m_updates;
};

} // namespace simtest
