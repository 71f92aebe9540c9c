#pragma once

/// \file
/// The application object: its name (the executable's base name unless set),
/// the main event loop (exec, quit) and processEvents. One per process, made
/// on the stack in main; it owns nothing else. Thread: the main thread.

#include <zu/core/ZEventLoop.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>
#include <zu/core/ZString.h>

#include <optional>

/// The application object of a program: its name and its main event loop. One
/// per process, made on the stack in main() on the main thread before anything
/// that waits for events; it owns only what is given to it as a parent
/// (`ZGeoPositionInfoSource::createDefaultSource(&app)`), deleted when it goes
/// out of scope.
class ZU_CORE_EXPORT ZCoreApplication : public ZObject
{
    Z_OBJECT
public:
    /// The application object; `argv[0]` gives the default name. A second one made
    /// while the first lives is an ordinary object, not the application.
    ZCoreApplication(int &argc, char **argv);
    /// Deletes its children, then is no longer the instance.
    ~ZCoreApplication() override;

    /// The application object; null when none lives.
    static ZCoreApplication *instance() { return s_instance; }

    /// The executable's base name unless set; empty when there is no application
    /// object and nothing was set.
    static ZString applicationName();
    /// Sets the name that applicationName() gives (and that a position source may
    /// give the location service as the application's id).
    static void setApplicationName(const ZString &name);

    /// Runs the main loop until exit() and returns its code; -1 without an
    /// application object, or when the loop can no longer wait for events. An exit
    /// requested while the loop did not run (before exec, say, from inside a call
    /// that answers at once) makes the next exec() return that code at once.
    static int exec();
    /// exit(0).
    static void quit() { exit(0); }
    /// Ends exec() with `returnCode` after the event being delivered.
    static void exit(int returnCode);
    /// Delivers what is due now without waiting.
    static void processEvents();

private:
    static ZCoreApplication *s_instance;
    ZEventLoop m_mainLoop;
    std::optional<int> m_exitBeforeExec;
};
