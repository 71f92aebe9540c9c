/*
 * Serves GeoClue2's manager object over sd-bus with fixed replies. The constructor does the setup
 * on the caller's thread, and the thread it starts then has the bus to itself until the destructor
 * has joined it. A failed setup starts no thread, which is what isServing() reports.
 */
#include "WrongReplyService.h"

#include <support/BusConnection.h>

#include <systemd/sd-bus.h>

namespace {

int replyWithAString(sd_bus_message *call, void *, sd_bus_error *)
{
    return sd_bus_reply_method_return(call, "s", "not an object path");
}

int replyEmpty(sd_bus_message *call, void *, sd_bus_error *)
{
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable managerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CreateClient", "", "s", replyWithAString, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetClient", "", "s", replyWithAString, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DeleteClient", "o", "", replyEmpty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

WrongReplyService::WrongReplyService(const std::string &busAddress)
{
    int r = zutest::openBusAt(busAddress, &m_bus);
    // The object is registered before the name is requested, so a client that sees the name finds
    // the manager there.
    if (r >= 0)
        r = sd_bus_add_object_vtable(m_bus, &m_slot, "/org/freedesktop/GeoClue2/Manager",
                                     "org.freedesktop.GeoClue2.Manager", managerVtable, nullptr);
    // With flags 0 the request fails if another connection already owns the name.
    if (r >= 0)
        r = sd_bus_request_name(m_bus, "org.freedesktop.GeoClue2", 0);
    if (r < 0)
        return;
    m_thread = std::thread([this] {
        while (!m_stop) {
            const int processed = sd_bus_process(m_bus, nullptr);
            if (processed < 0)
                return;
            if (processed == 0)
                sd_bus_wait(m_bus, 20000); // µs: notices m_stop soon enough
        }
    });
}

WrongReplyService::~WrongReplyService()
{
    // The thread may still be using m_bus, so it must be joined before the slot and the bus are
    // released.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    sd_bus_slot_unref(m_slot);
    sd_bus_flush_close_unref(m_bus);
}
