#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small bus service for the binding's tests, written with sd-bus alone and run
// on its own connection in its own thread. It serves the object
// "/io/zuframework/Test" with the interface "io.zuframework.Test":
//   Echo(s) -> s, Fail() -> error, Hang() -> never answered, Describe() -> o(tt)
//   properties Count i (42), Label s, Stamp (tt) (5, 7), Location o, Level u (rw)
//   signal Ping(s text, o path)
// and "/io/zuframework/Test/Stalled", which takes every call (property reads
// and writes too) and answers none until told to (answerStalled).
class TestService
{
public:
    static constexpr const char *ObjectPath = "/io/zuframework/Test";
    static constexpr const char *Interface = "io.zuframework.Test";
    static constexpr const char *StalledPath = "/io/zuframework/Test/Stalled";
    static std::string defaultName(); // "io.zuframework.Test.P<pid>", unique per process

    // Connects to `address` (the system bus when empty) and, unless `name` is
    // empty, owns `name`.
    explicit TestService(const std::string &name = defaultName(), const std::string &address = {});
    ~TestService();
    TestService(const TestService &) = delete;
    TestService &operator=(const TestService &) = delete;

    bool isReady() const { return m_ready; }
    const std::string &uniqueName() const { return m_uniqueName; }

    // Runs `task` on the service thread and waits (bounded) for it.
    bool run(const std::function<void(sd_bus *)> &task);
    bool requestName(const std::string &name);
    bool releaseName(const std::string &name);
    // The signal `member` of our interface from our object, its arguments
    // appended by `append` (an sd-bus result): broadcast, or sent straight to
    // `destination`.
    bool emitSignal(const char *member, const std::function<int(sd_bus_message *)> &append,
                    const std::string &destination = {});
    // Ping from our object: broadcast, or sent straight to `destination`.
    bool emitPing(const std::string &text, const std::string &path,
                  const std::string &destination = {});
    // Answers every call the stalled object has taken so far, late, each with
    // the variant i `value` (what a property read of an int expects).
    bool answerStalled(int32_t value);
    void keepStalled(sd_bus_message *call); // the stalled object's handler, service thread

    std::atomic<uint32_t> level{3};
    std::atomic<int> echoCalls{0};
    std::atomic<int> stalledCalls{0};

private:
    void loop();
    void runTasks();

    sd_bus *m_bus = nullptr;
    sd_bus_slot *m_object = nullptr;
    sd_bus_slot *m_stalled = nullptr;
    std::vector<sd_bus_message *> m_stalledCalls; // one reference each, on the service thread
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    bool m_ready = false;
    std::string m_uniqueName;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    std::thread m_thread;
};
