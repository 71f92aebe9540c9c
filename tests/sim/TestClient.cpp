#include "TestClient.h"
#include <support/BusConnection.h>

#include <chrono>
#include <cstring>
#include <systemd/sd-bus.h>

namespace simtest {

namespace {
constexpr const char *service = "org.freedesktop.GeoClue2";

void setError(std::string *out, const sd_bus_error &error, int r)
{
    if (out)
        *out = r >= 0 ? "" : (error.name ? error.name : std::strerror(-r));
}
} // namespace

TestClient::TestClient(const std::string &address)
{
    sd_bus *bus = nullptr;
    int r = zutest::openBusAt(address, &bus);
    if (r >= 0)
        r = sd_bus_match_signal(bus, &m_match, nullptr, nullptr, "org.freedesktop.GeoClue2.Client",
                                "LocationUpdated", onLocationUpdated, this);
    if (r < 0) {
        sd_bus_flush_close_unref(bus);
        return;
    }
    m_bus = bus;
}

TestClient::~TestClient()
{
    sd_bus_slot_unref(m_match);
    sd_bus_flush_close_unref(m_bus);
}

std::string TestClient::uniqueName() const
{
    const char *name = nullptr;
    if (!m_bus || sd_bus_get_unique_name(m_bus, &name) < 0)
        return {};
    return name;
}

int TestClient::onLocationUpdated(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    const char *oldPath = nullptr, *newPath = nullptr;
    if (sd_bus_message_read(message, "oo", &oldPath, &newPath) >= 0)
        static_cast<TestClient *>(userdata)->m_updates.emplace_back(oldPath, newPath);
    return 0;
}

std::string TestClient::call(const std::string &path, const char *interface, const char *member,
                             std::string *errorName, uint64_t timeoutUs)
{
    sd_bus_message *call = nullptr, *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(m_bus, &call, service, path.c_str(), interface, member);
    if (r >= 0)
        r = sd_bus_call(m_bus, call, timeoutUs, &error, &reply);
    std::string result;
    const char *objectPath = nullptr;
    if (r >= 0 && sd_bus_message_peek_type(reply, nullptr, nullptr) > 0 &&
        sd_bus_message_read(reply, "o", &objectPath) > 0)
        result = objectPath;
    setError(errorName, error, r);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return result;
}

std::string TestClient::getClient(std::string *errorName)
{
    return call("/org/freedesktop/GeoClue2/Manager", "org.freedesktop.GeoClue2.Manager",
                "GetClient", errorName);
}

template <typename T>
std::optional<T> TestClient::get(const std::string &path, const char *interface, const char *name,
                                 const char *signature, std::string *errorName)
{
    sd_bus_message *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property(m_bus, service, path.c_str(), interface, name, &error, &reply,
                                signature);
    std::optional<T> value;
    if (r >= 0) {
        if constexpr (std::is_same_v<T, std::string>) {
            const char *text = nullptr;
            if (sd_bus_message_read_basic(reply, signature[0], &text) > 0)
                value = text;
        } else if constexpr (std::is_same_v<T, Stamp>) {
            Stamp stamp;
            if (sd_bus_message_read(reply, "(tt)", &stamp.seconds, &stamp.microseconds) > 0)
                value = stamp;
        } else if constexpr (std::is_same_v<T, bool>) {
            int flag = 0;
            if (sd_bus_message_read_basic(reply, 'b', &flag) > 0)
                value = flag != 0;
        } else {
            T number{};
            if (sd_bus_message_read_basic(reply, signature[0], &number) > 0)
                value = number;
        }
    }
    setError(errorName, error, r);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return value;
}

std::optional<double> TestClient::getDouble(const std::string &path, const char *interface,
                                            const char *name, std::string *errorName)
{
    return get<double>(path, interface, name, "d", errorName);
}

std::optional<uint32_t> TestClient::getUint(const std::string &path, const char *interface,
                                            const char *name, std::string *errorName)
{
    return get<uint32_t>(path, interface, name, "u", errorName);
}

std::optional<bool> TestClient::getBool(const std::string &path, const char *interface,
                                        const char *name, std::string *errorName)
{
    return get<bool>(path, interface, name, "b", errorName);
}

std::optional<std::string> TestClient::getString(const std::string &path, const char *interface,
                                                 const char *name, std::string *errorName)
{
    return get<std::string>(path, interface, name, "s", errorName);
}

std::optional<std::string> TestClient::getPath(const std::string &path, const char *interface,
                                               const char *name, std::string *errorName)
{
    return get<std::string>(path, interface, name, "o", errorName);
}

std::optional<Stamp> TestClient::getStamp(const std::string &path, const char *interface,
                                          const char *name, std::string *errorName)
{
    return get<Stamp>(path, interface, name, "(tt)", errorName);
}

std::string TestClient::setString(const std::string &path, const char *name,
                                  const std::string &value)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r =
        sd_bus_set_property(m_bus, service, path.c_str(), "org.freedesktop.GeoClue2.Client", name,
                            &error, "s", value.c_str());
    std::string result;
    setError(&result, error, r);
    sd_bus_error_free(&error);
    return result;
}

std::string TestClient::setUint(const std::string &path, const char *name, uint32_t value)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_set_property(m_bus, service, path.c_str(),
                                      "org.freedesktop.GeoClue2.Client", name, &error, "u", value);
    std::string result;
    setError(&result, error, r);
    sd_bus_error_free(&error);
    return result;
}

void TestClient::dispatchPending()
{
    while (m_bus && sd_bus_process(m_bus, nullptr) > 0) {
    }
}

bool TestClient::waitForUpdates(std::size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_updates.size() < count) {
        dispatchPending();
        if (m_updates.size() >= count)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        sd_bus_wait(m_bus, static_cast<uint64_t>(left.count()));
    }
    return true;
}

} // namespace simtest
