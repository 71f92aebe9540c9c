#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

struct sd_bus;

// Floods the simulator with fixes through its control interface, from a
// thread and a bus connection of its own, so that what it costs never shows
// in the consumer. At most `window` fixes are ahead of what the consumer has
// counted: the consumer, not the flood, sets the pace, and the simulator's
// Location objects are read while they still exist. Where one fix is handed
// on by several consumers (sources in one process, or processes), the window
// is in fixes: `positionsPerFix` positions counted are one fix consumed.
class FixPublisher
{
public:
    // Counts positions; the consumer calls it on its own thread.
    class Counter
    {
    public:
        void add()
        {
            m_value.fetch_add(1, std::memory_order_release);
            m_value.notify_one();
        }
        uint64_t value() const { return m_value.load(std::memory_order_acquire); }
        // With several consumers: every one has counted a position, so that
        // none misses the flood's first fixes.
        void markAllStarted() { m_allStarted.store(true, std::memory_order_release); }
        bool allStarted() const { return m_allStarted.load(std::memory_order_acquire); }

    private:
        friend class FixPublisher;
        std::atomic<uint64_t> m_value{0};
        std::atomic<bool> m_allStarted{false};
    };

    FixPublisher(Counter &consumed, unsigned window, unsigned positionsPerFix = 1);
    ~FixPublisher(); // stops and joins the thread
    FixPublisher(const FixPublisher &) = delete;
    FixPublisher &operator=(const FixPublisher &) = delete;

    // Until the first position is counted (with several consumers: until
    // markAllStarted()), one fix every 5 ms (the client may not be started
    // yet); then windowed.
    bool start();
    // Open loop instead of the window: after the first position, fixes at
    // `fixesPerSecond` whatever the consumer does, as a receiver sends them.
    bool startAtRate(double fixesPerSecond);
    void stop();
    // Fixes published since the first position was counted.
    uint64_t published() const { return m_published.load(std::memory_order_acquire); }

private:
    void loop();
    void waitForStart();
    void paced();
    bool publishOne();

    Counter &m_consumed;
    unsigned m_window;
    unsigned m_positionsPerFix;
    sd_bus *m_bus = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    uint64_t m_sequence = 0;
    double m_rate = 0; // fixes a second; 0: windowed
    std::atomic<uint64_t> m_published{0};
};
