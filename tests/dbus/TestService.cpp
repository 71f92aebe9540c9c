/*
 * Serves a small test interface over sd-bus from one thread, which has the connection to itself
 * while it runs. Handlers that need the TestService find it through the userdata pointer given at
 * registration. Other threads queue a task through run, which wakes the loop over an eventfd and
 * waits; naming, signals and late answers go that way. The constructor finishes the bus setup
 * before starting the thread, and the destructor joins it before releasing anything.
 */
#include "TestService.h"
#include <support/BusConnection.h>

#include <chrono>
#include <future>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

TestService *self(void *userdata)
{
    return static_cast<TestService *>(userdata);
}

int echo(sd_bus_message *m, void *userdata, sd_bus_error *)
{
    const char *text = nullptr;
    const int r = sd_bus_message_read(m, "s", &text);
    if (r < 0)
        return r;
    ++self(userdata)->echoCalls;
    return sd_bus_reply_method_return(m, "s", text);
}

// Takes the call and keeps it unanswered.
int swallow(sd_bus_message *m, void *userdata, sd_bus_error *)
{
    // Count and list change on the service thread, so a test that sees the new count and then
    // calls answerStalled queues its task behind this handler.
    ++self(userdata)->stalledCalls;
    self(userdata)->keepStalled(m);
    // A positive result marks the call as handled; with 0 sd-bus would go on to answer it itself.
    return 1;
}

int fail(sd_bus_message *m, void *, sd_bus_error *)
{
    return sd_bus_reply_method_errorf(m, "io.zuframework.Test.Error.Refused", "Refused on purpose");
}

// Unlike swallow, this keeps no reference to the call, so answerStalled cannot reach it.
int hang(sd_bus_message *, void *, sd_bus_error *)
{
    return 1;
} // never answered

int describe(sd_bus_message *m, void *, sd_bus_error *)
{
    return sd_bus_reply_method_return(m, "o(tt)", "/io/zuframework/Test/Thing", uint64_t{5},
                                      uint64_t{7});
}

int getCount(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
             sd_bus_error *)
{
    return sd_bus_message_append(reply, "i", int32_t{42});
}

int getLabel(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
             sd_bus_error *)
{
    return sd_bus_message_append(reply, "s", "not a number");
}

int getStamp(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
             sd_bus_error *)
{
    return sd_bus_message_append(reply, "(tt)", uint64_t{5}, uint64_t{7});
}

int getLocation(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                sd_bus_error *)
{
    return sd_bus_message_append(reply, "o", "/io/zuframework/Test/Location/1");
}

int getLevel(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
             void *userdata, sd_bus_error *)
{
    return sd_bus_message_append(reply, "u", self(userdata)->level.load());
}

int setLevel(sd_bus *, const char *, const char *, const char *, sd_bus_message *value,
             void *userdata, sd_bus_error *)
{
    uint32_t level = 0;
    const int r = sd_bus_message_read(value, "u", &level);
    if (r < 0)
        return r;
    self(userdata)->level = level;
    return 1;
}

// Signatures must match what the handlers read and append: o(tt) is a path, then a struct of two
// uint64_t. Signals are not checked against this table, so emitSignal can send unlisted members
// too.
const sd_bus_vtable testVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Echo", "s", "s", echo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Fail", "", "", fail, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Hang", "", "", hang, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Describe", "", "o(tt)", describe, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Count", "i", getCount, 0, 0),
    SD_BUS_PROPERTY("Label", "s", getLabel, 0, 0),
    SD_BUS_PROPERTY("Stamp", "(tt)", getStamp, 0, 0),
    SD_BUS_PROPERTY("Location", "o", getLocation, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("Level", "u", getLevel, setLevel, 0, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Ping", "so", 0),
    SD_BUS_VTABLE_END,
};

} // namespace

std::string TestService::defaultName()
{
    return "io.zuframework.Test.P" + std::to_string(getpid());
}

// Each early return leaves m_ready false and no thread started, so run refuses work; the
// destructor releases whatever was opened or registered by then.
TestService::TestService(const std::string &name, const std::string &address)
{
    int r = 0;
    if (address.empty()) {
        r = sd_bus_open_system(&m_bus);
    } else {
        r = zutest::openBusAt(address, &m_bus);
    }
    if (r < 0)
        return;
    if (sd_bus_add_object_vtable(m_bus, &m_object, ObjectPath, Interface, testVtable, this) < 0)
        return;
    if (sd_bus_add_object(m_bus, &m_stalled, StalledPath, swallow, this) < 0)
        return;
    // With flags 0 a name that another connection owns is an error, so a second default-named
    // service in this process is not ready.
    if (!name.empty() && sd_bus_request_name(m_bus, name.c_str(), 0) < 0)
        return;
    const char *unique = nullptr;
    if (sd_bus_get_unique_name(m_bus, &unique) < 0)
        return;
    m_uniqueName = unique;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_ready = m_wakeFd >= 0;
    if (m_ready)
        m_thread = std::thread([this] { loop(); });
}

TestService::~TestService()
{
    // Set before the write, so the woken loop sees it; without the wake the loop could stay in
    // poll for up to 100 ms.
    m_stop = true;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(m_wakeFd, &one, sizeof one);
    }
    // The loop uses the descriptor, the kept calls and the bus, so it must have ended before they
    // are released.
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    for (sd_bus_message *m : m_stalledCalls)
        sd_bus_message_unref(m);
    sd_bus_slot_unref(m_stalled);
    sd_bus_slot_unref(m_object);
    sd_bus_flush_close_unref(m_bus);
}

void TestService::loop()
{
    bool busGone = false;
    while (!m_stop) {
        runTasks();
        int r = 0;
        while (!busGone && (r = sd_bus_process(m_bus, nullptr)) > 0) {
        }
        busGone = busGone || r < 0; // then only tasks are served
        // poll ignores a negative descriptor, so a dead connection cannot keep waking the loop.
        pollfd fds[2] = {{busGone ? -1 : sd_bus_get_fd(m_bus),
                          static_cast<short>(busGone ? 0 : sd_bus_get_events(m_bus)), 0},
                         {m_wakeFd, POLLIN, 0}};
        uint64_t usec = 0;
        int timeoutMs = 100;
        // A deadline of 0 means sd-bus has work ready now; later deadlines are met by coming round
        // every 100 ms.
        if (!busGone && sd_bus_get_timeout(m_bus, &usec) > 0 && usec == 0)
            timeoutMs = 0;
        poll(fds, 2, timeoutMs);
        // Reading resets the counter, or poll would return at once from then on. Three posts
        // before a wake read back as 3, and one runTasks pass serves them all.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(m_wakeFd, &count, sizeof count);
        }
    }
    runTasks(); // nobody waits forever on a task posted at the end
}

void TestService::runTasks()
{
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

// Must not be called on the service thread, which would wait for a task that only it can run and
// get false after 10 seconds. True means the task ran, not that its bus calls succeeded.
bool TestService::run(const std::function<void(sd_bus *)> &task)
{
    if (!m_ready)
        return false;
    // Shared with the queued lambda, so the promise still exists for set_value after the wait has
    // timed out.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard lock(m_mutex);
        m_tasks.emplace_back([this, task, done] {
            task(m_bus);
            sd_bus_flush(m_bus);
            done->set_value();
        });
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wakeFd, &one, sizeof one);
    return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

void TestService::keepStalled(sd_bus_message *call)
{
    // sd-bus drops its own reference once the handler returns, so a late answer needs this one.
    m_stalledCalls.push_back(sd_bus_message_ref(call));
}

bool TestService::answerStalled(int32_t value)
{
    return run([&](sd_bus *) {
        for (sd_bus_message *m : m_stalledCalls) {
            sd_bus_reply_method_return(m, "v", "i", value);
            sd_bus_message_unref(m);
        }
        m_stalledCalls.clear();
    });
}

bool TestService::requestName(const std::string &name)
{
    int r = -1;
    return run([&](sd_bus *bus) { r = sd_bus_request_name(bus, name.c_str(), 0); }) && r >= 0;
}

bool TestService::releaseName(const std::string &name)
{
    int r = -1;
    // Releasing a name this connection does not own gives a negative r, hence false.
    return run([&](sd_bus *bus) { r = sd_bus_release_name(bus, name.c_str()); }) && r >= 0;
}

bool TestService::emitSignal(const char *member, const std::function<int(sd_bus_message *)> &append,
                             const std::string &destination)
{
    int r = -1;
    const bool ran = run([&](sd_bus *bus) {
        sd_bus_message *m = nullptr;
        r = sd_bus_message_new_signal(bus, &m, ObjectPath, Interface, member);
        if (r >= 0)
            r = append(m);
        if (r >= 0 && !destination.empty())
            r = sd_bus_message_set_destination(m, destination.c_str());
        if (r >= 0)
            r = sd_bus_send(bus, m, nullptr);
        sd_bus_message_unref(m);
    });
    return ran && r >= 0;
}

bool TestService::emitPing(const std::string &text, const std::string &path,
                           const std::string &destination)
{
    return emitSignal(
        "Ping",
        [&](sd_bus_message *m) {
            // sd-bus refuses a malformed object path for o, so such a path makes emitPing return
            // false and nothing is sent.
            return sd_bus_message_append(m, "so", text.c_str(), path.c_str());
        },
        destination);
}
