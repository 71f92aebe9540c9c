/*
 * Checks where the application name comes from and how an exit code reaches the caller of exec().
 * The name tests vary argv and setApplicationName() and read the result through the static
 * applicationName(). The exec tests ask for an exit before or during the loop, with a watchdog
 * timer whose code of -1 cannot be mistaken for an expected one.
 */
#include "LoopGuard.h"

#include <zu/core/ZCoreApplication.h>

#include <gtest/gtest.h>

TEST(CoreApplication, NameIsEmptyWithoutAnApplicationObject)
{
    EXPECT_TRUE(ZCoreApplication::applicationName().isEmpty());
    EXPECT_EQ(ZCoreApplication::instance(), nullptr);
}

TEST(CoreApplication, NameIsTheExecutablesBaseName)
{
    char arg0[] = "/some/where/zu-position";
    char *argv[] = {arg0, nullptr};
    int argc = 1;
    ZCoreApplication app(argc, argv);
    EXPECT_EQ(ZCoreApplication::instance(), &app);
    EXPECT_EQ(ZCoreApplication::applicationName(), ZString("zu-position"));
}

TEST(CoreApplication, NameFallsBackToTheRunningExecutable)
{
    // With no argv[0] the name has to come from the running binary, so this passes only while the
    // test executable is called core_objects_test.
    char *argv[] = {nullptr};
    int argc = 0;
    ZCoreApplication app(argc, argv);
    EXPECT_EQ(ZCoreApplication::applicationName(), ZString("core_objects_test"));
}

TEST(CoreApplication, AnExplicitNameWinsEvenWhenEmpty)
{
    char arg0[] = "program";
    char *argv[] = {arg0, nullptr};
    int argc = 1;
    ZCoreApplication app(argc, argv);
    ZCoreApplication::setApplicationName(ZString("chosen"));
    EXPECT_EQ(ZCoreApplication::applicationName(), ZString("chosen"));
    // An empty name that was set on purpose must stay empty. Falling back to argv[0] would give
    // "program" here.
    ZCoreApplication::setApplicationName(ZString());
    EXPECT_TRUE(ZCoreApplication::applicationName().isEmpty());
}

TEST(CoreApplication, ExecRunsUntilExit)
{
    char arg0[] = "program";
    char *argv[] = {arg0, nullptr};
    int argc = 1;
    ZCoreApplication app(argc, argv);
    ZTimer::singleShot(1, &app, [] { ZCoreApplication::exit(5); });
    ZTimer watchdog;
    ZObject::connect(&watchdog, &ZTimer::timeout, [] { ZCoreApplication::exit(-1); });
    watchdog.start(5000);
    EXPECT_EQ(ZCoreApplication::exec(), 5);
}

// An application that has its answer before the loop runs (a source that
// answers inside the call) must not wait for ever in exec().
TEST(CoreApplication, ExitBeforeExecEndsTheNextExecAtOnce)
{
    char arg0[] = "program";
    char *argv[] = {arg0, nullptr};
    int argc = 1;
    ZCoreApplication app(argc, argv);
    ZCoreApplication::exit(3);
    ZCoreApplication::exit(4); // the last request counts
    // Guards both exec() calls below: its 5000 ms run from this start, not from each call.
    ZTimer watchdog;
    ZObject::connect(&watchdog, &ZTimer::timeout, [] { ZCoreApplication::exit(-1); });
    watchdog.start(5000);
    EXPECT_EQ(ZCoreApplication::exec(), 4);
    // Used up: the loop runs normally afterwards.
    ZTimer::singleShot(1, &app, [] { ZCoreApplication::exit(5); });
    EXPECT_EQ(ZCoreApplication::exec(), 5);
}
