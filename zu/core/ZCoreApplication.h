#pragma once

// The application object: its name (the executable's base name unless set),
// the main event loop (exec, quit) and processEvents. One per process, made
// on the stack in main; it owns nothing else. Thread: the main thread.

#include <zu/core/ZEventLoop.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>
#include <zu/core/ZString.h>

#include <optional>

// The application object of a program: its name and its main event loop.
class ZU_CORE_EXPORT ZCoreApplication : public ZObject
{
    Z_OBJECT
public:
    ZCoreApplication(int &argc, char **argv);
    ~ZCoreApplication() override;

    static ZCoreApplication *instance() { return s_instance; }

    // The executable's base name unless set; empty when there is no application
    // object and nothing was set.
    static ZString applicationName();
    static void setApplicationName(const ZString &name);

    // Runs the main loop until exit(); an exit requested while the loop did
    // not run (before exec, say, from inside a call that answers at once)
    // makes the next exec() return that code at once.
    static int exec();
    static void quit() { exit(0); }
    static void exit(int returnCode);
    // Delivers what is due now without waiting.
    static void processEvents();

private:
    static ZCoreApplication *s_instance;
    ZEventLoop m_mainLoop;
    std::optional<int> m_exitBeforeExec;
};
