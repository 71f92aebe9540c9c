#include "FixPublisher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <systemd/sd-bus.h>
#include <time.h>

namespace {
constexpr const char *service = "org.freedesktop.GeoClue2";
constexpr const char *controlPath = "/io/zuframework/GeoClue2Simulator";
constexpr const char *controlInterface = "io.zuframework.GeoClue2Simulator.Control";
} // namespace

FixPublisher::FixPublisher(Counter &consumed, unsigned window, unsigned positionsPerFix)
    : m_consumed(consumed), m_window(window),
      m_positionsPerFix(positionsPerFix ? positionsPerFix : 1)
{}

FixPublisher::~FixPublisher()
{
    stop();
    sd_bus_flush_close_unref(m_bus);
}

bool FixPublisher::start()
{
    const int r = sd_bus_open_system(&m_bus);
    if (r < 0) {
        std::fprintf(stderr, "publisher: connect: %s\n", std::strerror(-r));
        return false;
    }
    m_thread = std::thread([this] { loop(); });
    return true;
}

void FixPublisher::stop()
{
    // Set before the count changes, so that the loop woken by the change finds the flag up.
    m_stop = true;
    // A waiting loop wakes only when the count changes; it is read no more.
    m_consumed.m_value.fetch_add(1, std::memory_order_release);
    m_consumed.m_value.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Without a reply: the flood must not wait for the simulator.
bool FixPublisher::publishOne()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // By default only the latitude moves, as the report's figures have always
    // been taken; ZU_BENCH_VARYING_FIXES=1 moves all six numbers, as a device
    // on the move reports them, so that nothing the consumer keeps from the
    // last line can be reused.
    static const bool varying = [] {
        const char *value = std::getenv("ZU_BENCH_VARYING_FIXES");
        return value && std::strcmp(value, "1") == 0;
    }();
    const auto step = static_cast<double>(m_sequence++ % 100000);
    const double latitude = 47.0 + step * 1e-6;
    const double moved = varying ? step * 1e-3 : 0.0;
    sd_bus_message *call = nullptr;
    int r = sd_bus_message_new_method_call(m_bus, &call, service, controlPath, controlInterface,
                                           "PublishLocation");
    if (r >= 0)
        r = sd_bus_message_set_expect_reply(call, 0);
    if (r >= 0)
        r = sd_bus_message_append(
            call, "a{sv}", 7, "Latitude", "d", latitude, "Longitude", "d", 8.54 + moved * 1e-3,
            "Altitude", "d", 420.0 + moved, "Accuracy", "d", 5.0 + moved, "Speed", "d", 1.5 + moved,
            "Heading", "d", 90.0 + moved * 1e-2, "Timestamp", "(tt)",
            static_cast<uint64_t>(now.tv_sec), static_cast<uint64_t>(now.tv_nsec / 1000));
    if (r >= 0)
        r = sd_bus_send(m_bus, call, nullptr);
    if (r >= 0)
        r = sd_bus_flush(m_bus);
    sd_bus_message_unref(call);
    if (r < 0)
        std::fprintf(stderr, "publisher: PublishLocation: %s\n", std::strerror(-r));
    return r >= 0;
}

bool FixPublisher::startAtRate(double fixesPerSecond)
{
    m_rate = fixesPerSecond;
    return start();
}

void FixPublisher::waitForStart()
{
    const auto started = [this] {
        return m_positionsPerFix == 1 ? m_consumed.value() != 0 : m_consumed.allStarted();
    };
    while (!m_stop && !started()) {
        if (!publishOne())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void FixPublisher::loop()
{
    waitForStart();
    if (m_rate > 0) {
        paced();
        return;
    }
    // Fixes sent before the client started are lost; count from here.
    const uint64_t base = m_consumed.value();
    uint64_t published = 0;
    while (!m_stop) {
        uint64_t seen = m_consumed.value();
        while (!m_stop && published >= (seen - base) / m_positionsPerFix + m_window) {
            m_consumed.m_value.wait(seen, std::memory_order_acquire);
            seen = m_consumed.value();
        }
        if (m_stop || !publishOne())
            return;
        m_published.store(++published, std::memory_order_release);
    }
}

// Each fix at its own time on one schedule. A publisher that falls behind
// (the bus daemon holds back its writes) catches up by at most 10 ms of
// fixes, so that what it offers stays the rate and no burst.
void FixPublisher::paced()
{
    using Clock = std::chrono::steady_clock;
    const auto gap =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_rate));
    const auto slack = std::chrono::milliseconds(10);
    auto next = Clock::now();
    uint64_t published = 0;
    while (!m_stop) {
        const auto now = Clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else if (now - next > slack)
            next = now - slack;
        if (m_stop || !publishOne())
            return;
        m_published.store(++published, std::memory_order_release);
        next += gap;
    }
}
