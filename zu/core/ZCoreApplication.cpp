/*
 * Keeps the process-wide application state: the registered object, its name and the main loop's
 * exit code. The first object constructed registers itself and takes its name from argv or /proc.
 * exec and exit reach the loop through that registered pointer and do nothing useful without it:
 * exec returns -1, exit returns silently.
 */
#include <zu/core/ZCoreApplication.h>

#include <zu/core/ZEventDispatcher.h>

#include <climits>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>

ZCoreApplication *ZCoreApplication::s_instance = nullptr;

namespace {

// The optional tells a name never set from one set to empty. The destructor leaves it alone, so a
// set name outlives the application object.
std::optional<ZString> &explicitName()
{
    static std::optional<ZString> name;
    return name;
}

ZString &executableName()
{
    static ZString name;
    return name;
}

ZString baseName(std::string_view path)
{
    // "/usr/bin/tool" gives "tool"; a path without a slash is kept whole.
    const auto slash = path.rfind('/');
    return ZString::fromUtf8(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ZString nameOfExecutable(int argc, char **argv)
{
    if (argc > 0 && argv && argv[0] && argv[0][0] != '\0')
        return baseName(argv[0]);
    char path[PATH_MAX];
    // readlink adds no terminator, so the returned length must bound the view.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0)
        return {};
    return baseName(std::string_view(path, static_cast<std::size_t>(length)));
}

} // namespace

const ZMetaObject &ZCoreApplication::staticMetaObject()
{
    static const ZMetaObject metaObject =
        ZMetaObjectBuilder("ZCoreApplication", &ZObject::staticMetaObject())
            .property(
                "applicationName", "ZString", ZMetaProperty::ReadWrite,
                [](const ZObject *, const ZMetaProperty &) -> ZVariant {
                    return ZVariant(applicationName());
                },
                [](ZObject *, const ZMetaProperty &, const ZVariant &value) {
                    if (value.typeId() != ZMetaType::String)
                        return false;
                    setApplicationName(value.toString());
                    return true;
                })
            .build();
    return metaObject;
}

Z_OBJECT_IMPL(ZCoreApplication, ZObject)

ZCoreApplication::ZCoreApplication(int &argc, char **argv)
{
    if (s_instance)
        return; // there is one application object; the first stays it
    s_instance = this;
    executableName() = nameOfExecutable(argc, argv);
}

ZCoreApplication::~ZCoreApplication()
{
    // A second object never registered, so its end must not clear the first one's state.
    if (s_instance != this)
        return;
    s_instance = nullptr;
    executableName() = ZString();
}

ZString ZCoreApplication::applicationName()
{
    if (explicitName())
        return *explicitName(); // set, even to nothing
    return s_instance ? executableName() : ZString();
}

void ZCoreApplication::setApplicationName(const ZString &name)
{
    explicitName() = name;
}

int ZCoreApplication::exec()
{
    if (!s_instance)
        return -1;
    // Asked to end before the loop ran: waiting now would wait for ever.
    if (const std::optional<int> code = std::exchange(s_instance->m_exitBeforeExec, std::nullopt))
        return *code;
    return s_instance->m_mainLoop.exec();
}

void ZCoreApplication::exit(int returnCode)
{
    if (!s_instance)
        return;
    // Only a running loop can be told to exit. Otherwise the code waits for the next exec, and a
    // later call replaces an earlier code.
    if (s_instance->m_mainLoop.isRunning())
        s_instance->m_mainLoop.exit(returnCode);
    else
        s_instance->m_exitBeforeExec = returnCode;
}

void ZCoreApplication::processEvents()
{
    ZEventDispatcher::instance()->processEvents(0);
}
