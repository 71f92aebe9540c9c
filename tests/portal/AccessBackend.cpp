// A desktop backend of the portal's Access interface for the end-to-end test:
// the dialog that asks the user, answered without a user. It owns
// org.freedesktop.impl.portal.ZuTest on the session bus and answers each
// AccessDialog as the file ANSWER_FILE says at that moment ("allow", "deny"
// or "never": no answer), appending the asking application's id to LOG_FILE.
//
//   zu-test-access-backend ANSWER_FILE LOG_FILE
#include <cstdio>
#include <fstream>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

namespace {

std::string g_answerFile;
std::string g_logFile;
// Calls left unanswered (the dialog stays open) until the backend ends.
std::vector<sd_bus_message *> g_unanswered;

std::string currentAnswer()
{
    std::ifstream file(g_answerFile);
    std::string answer;
    file >> answer;
    return answer;
}

int onAccessDialog(sd_bus_message *call, void *, sd_bus_error *)
{
    const char *handle = nullptr;
    const char *appId = nullptr;
    int r = sd_bus_message_read(call, "os", &handle, &appId);
    if (r < 0)
        return r;
    {
        std::ofstream log(g_logFile, std::ios::app);
        log << (appId ? appId : "") << '\n';
    }
    const std::string answer = currentAnswer();
    if (answer == "never") {
        g_unanswered.push_back(sd_bus_message_ref(call));
        return 1;
    }
    return sd_bus_reply_method_return(call, "ua{sv}", answer == "allow" ? 0u : 1u, 0);
}

const sd_bus_vtable accessVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("AccessDialog", "osssssa{sv}", "ua{sv}", onAccessDialog, 0),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zu-test-access-backend ANSWER_FILE LOG_FILE\n");
        return 2;
    }
    g_answerFile = argv[1];
    g_logFile = argv[2];
    sd_bus *bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.impl.portal.Access", accessVtable, nullptr);
    if (r >= 0)
        r = sd_bus_request_name(bus, "org.freedesktop.impl.portal.ZuTest", 0);
    if (r < 0) {
        std::fprintf(stderr, "zu-test-access-backend: cannot serve: %d\n", r);
        return 1;
    }
    // Until the session bus goes away.
    for (;;) {
        r = sd_bus_process(bus, nullptr);
        if (r < 0)
            break;
        if (r > 0)
            continue;
        if (sd_bus_wait(bus, UINT64_MAX) < 0)
            break;
    }
    for (sd_bus_message *call : g_unanswered)
        sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return 0;
}
