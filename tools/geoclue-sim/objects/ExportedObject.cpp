#include "objects/ExportedObject.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace geosim {

namespace {
constexpr const char *propertiesInterface = "org.freedesktop.DBus.Properties";
}

ExportedObject::ExportedObject(ServiceContext &context, std::string path, const char *interface)
    : m_context(context), m_path(std::move(path)), m_interface(interface)
{}

int ExportedObject::exportObject(const sd_bus_vtable *vtable)
{
    sd_bus_slot *slot = nullptr;
    // The object callback is registered first and sd-bus runs object callbacks
    // before vtable dispatch, so Properties calls reach handleProperties.
    int r = sd_bus_add_object(m_context.bus(), &slot, m_path.c_str(), onMessage, this);
    if (r < 0)
        return r;
    m_propertiesSlot.reset(slot);
    r = sd_bus_add_object_vtable(m_context.bus(), &slot, m_path.c_str(), m_interface, vtable, this);
    if (r < 0)
        return r;
    m_vtableSlot.reset(slot);
    return 0;
}

int ExportedObject::writeProperty(std::size_t, const BusValue &, sd_bus_error *error)
{
    return sd_bus_error_set(error, invalidArgsError, "The property is read-only");
}

int ExportedObject::onMessage(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    return static_cast<ExportedObject *>(userdata)->dispatch(message);
}

int ExportedObject::dispatch(sd_bus_message *message)
{
    if (!sd_bus_message_is_method_call(message, nullptr, nullptr))
        return 0;
    const char *interface = sd_bus_message_get_interface(message);
    if (!interface || std::strcmp(interface, propertiesInterface) != 0)
        return 0;
    return handleProperties(message, sd_bus_message_get_member(message));
}

int ExportedObject::handleProperties(sd_bus_message *message, const char *member)
{
    if (std::strcmp(member, "Get") == 0)
        return handleGet(message);
    if (std::strcmp(member, "Set") == 0)
        return handleSet(message);
    if (std::strcmp(member, "GetAll") == 0)
        return handleGetAll(message);
    return 0;
}

bool ExportedObject::interfaceMatches(const char *interface) const
{
    // The real service knows no "any interface" and refuses an empty name too.
    return std::strcmp(interface, m_interface) == 0;
}

int ExportedObject::findProperty(std::string_view name) const
{
    const auto names = propertyNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

void ExportedObject::currentValue(std::size_t index, BusValue &out) const
{
    PropertyOverrides::Kind kind;
    if (overrideKind(kind)) {
        if (const BusValue *custom = m_context.overrides().find(kind, propertyNames()[index])) {
            out = *custom;
            return;
        }
    }
    propertyValue(index, out);
}

int ExportedObject::handleGet(sd_bus_message *message)
{
    const char *interface = nullptr;
    const char *name = nullptr;
    // Two basic reads: sd_bus_message_read would parse its format string first.
    if (sd_bus_message_read_basic(message, 's', &interface) < 0 ||
        sd_bus_message_read_basic(message, 's', &name) < 0)
        return m_context.replyError(message, invalidArgsError, "Expected (ss)");
    m_getMember.assign("Get:").append(name);
    return m_context.serve(
        message, m_getMember, {}, owner(), [&](MessagePtr &reply, sd_bus_error *error) {
            // Every Properties error of the real service is InvalidArgs.
            if (!interfaceMatches(interface))
                return sd_bus_error_setf(error, invalidArgsError, "No interface %s", interface);
            const int index = findProperty(name);
            if (index < 0)
                return sd_bus_error_setf(error, invalidArgsError, "No property %s", name);
            BusValue value;
            currentValue(static_cast<std::size_t>(index), value);
            int r = ServiceContext::emptyReply(message, reply);
            if (r >= 0)
                r = value.appendVariant(reply.get());
            return r;
        });
}

int ExportedObject::handleSet(sd_bus_message *message)
{
    const char *interface = nullptr;
    const char *name = nullptr;
    BusValue value;
    int r = sd_bus_message_read(message, "ss", &interface, &name);
    const bool readable = r >= 0 && BusValue::read(message, value) >= 0;
    if (!readable)
        return m_context.replyError(message, invalidArgsError, "Expected (ssv) of a served type");
    std::string member = "Set:";
    member += name;
    return m_context.serve(
        message, member, value.summary(), owner(), [&](MessagePtr &reply, sd_bus_error *error) {
            if (!interfaceMatches(interface))
                return sd_bus_error_setf(error, invalidArgsError, "No interface %s", interface);
            const int index = findProperty(name);
            if (index < 0)
                return sd_bus_error_setf(error, invalidArgsError, "No property %s", name);
            const auto at = static_cast<std::size_t>(index);
            if (!isWritable(at))
                return ExportedObject::writeProperty(at, value, error);
            const int w = writeProperty(at, value, error);
            if (w < 0 || sd_bus_error_is_set(error))
                return w;
            // Announced after the reply, and only when the value changed.
            if (w > 0)
                m_context.afterReply([this, at] { emitPropertiesChanged({propertyNames()[at]}); });
            return ServiceContext::emptyReply(message, reply);
        });
}

int ExportedObject::appendEntry(sd_bus_message *message, std::size_t index) const
{
    BusValue value;
    currentValue(index, value);
    int r = sd_bus_message_open_container(message, 'e', "sv");
    if (r >= 0)
        r = sd_bus_message_append_basic(message, 's', std::string(propertyNames()[index]).c_str());
    if (r >= 0)
        r = value.appendVariant(message);
    if (r >= 0)
        r = sd_bus_message_close_container(message);
    return r;
}

int ExportedObject::handleGetAll(sd_bus_message *message)
{
    const char *interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0)
        return m_context.replyError(message, invalidArgsError, "Expected (s)");
    // Another peer's object answers GetAll with no properties, as the real
    // service does, where Get and Set are refused.
    const char *sender = sd_bus_message_get_sender(message);
    const std::string *own = owner();
    const bool foreign = own && (!sender || *own != sender);
    return m_context.serve(
        message, "GetAll", interface, nullptr, [&](MessagePtr &reply, sd_bus_error *error) {
            if (!interfaceMatches(interface))
                return sd_bus_error_setf(error, invalidArgsError, "No interface %s", interface);
            int r = ServiceContext::emptyReply(message, reply);
            if (r >= 0)
                r = sd_bus_message_open_container(reply.get(), 'a', "{sv}");
            for (std::size_t i = 0; !foreign && r >= 0 && i < propertyNames().size(); ++i)
                r = appendEntry(reply.get(), i);
            if (r >= 0)
                r = sd_bus_message_close_container(reply.get());
            return r;
        });
}

void ExportedObject::emitPropertiesChanged(std::initializer_list<std::string_view> names)
{
    emitPropertiesChanged(std::span<const std::string_view>(names.begin(), names.size()));
}

void ExportedObject::emitPropertiesChanged(std::span<const std::string_view> names)
{
    sd_bus_message *signal = nullptr;
    int r = sd_bus_message_new_signal(m_context.bus(), &signal, m_path.c_str(), propertiesInterface,
                                      "PropertiesChanged");
    MessagePtr owned(signal);
    if (r >= 0)
        r = sd_bus_message_append_basic(signal, 's', m_interface);
    if (r >= 0)
        r = sd_bus_message_open_container(signal, 'a', "{sv}");
    for (auto it = names.begin(); r >= 0 && it != names.end(); ++it) {
        const int index = findProperty(*it);
        if (index >= 0)
            r = appendEntry(signal, static_cast<std::size_t>(index));
    }
    if (r >= 0)
        r = sd_bus_message_close_container(signal);
    if (r >= 0)
        r = sd_bus_message_append(signal, "as", 0);
    if (r >= 0)
        r = sd_bus_send(nullptr, signal, nullptr);
    if (r < 0)
        std::fprintf(stderr, "zu-geoclue-sim: cannot emit PropertiesChanged on %s: %s\n",
                     m_path.c_str(), std::strerror(-r));
}

int describedPropertyGetter(sd_bus *, const char *, const char *, const char *, sd_bus_message *,
                            void *, sd_bus_error *error)
{
    return sd_bus_error_set(error, SD_BUS_ERROR_FAILED,
                            "Served by the object's Properties handler");
}

int describedPropertySetter(sd_bus *, const char *, const char *, const char *, sd_bus_message *,
                            void *, sd_bus_error *error)
{
    return sd_bus_error_set(error, SD_BUS_ERROR_FAILED,
                            "Served by the object's Properties handler");
}

} // namespace geosim
