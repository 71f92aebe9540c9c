// What zu-position prints from peers cannot act on the terminal, and the
// errors it prints have their name and message apart.
#include <PluginRecord.h>
#include <TerminalText.h>

#include <gtest/gtest.h>

TEST(TerminalTextTest, ControlsAndBidirectionalControlsAreEscaped)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text, ümlauts and 東京", "plain text, ümlauts and 東京"},
        {"bell\x07 escape\x1b[31m del\x7f", "bell\\x07 escape\\x1b[31m del\\x7f"},
        {"abc\u202edcba", "abc\\u202edcba"}, // right-to-left override
        {"\u202a\u202b\u202c\u202d", "\\u202a\\u202b\\u202c\\u202d"},
        {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        {"\u200e\u200f\u061c", "\\u200e\\u200f\\u061c"},
        {"c1 \u0085\u009b", "c1 \\u0085\\u009b"},
        {"cut \xe2\x80", "cut \xe2\x80"}, // not UTF-8: passed on, not guessed at
        {"already \\x1b escaped", "already \\x1b escaped"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(TerminalText::escaped(text), expected) << text;
}

TEST(TerminalTextTest, RunTogetherErrorsAreSplitIntoNameAndMessage)
{
    struct Case
    {
        std::string text, name, message;
    };
    // Letter case alone cannot find the break: NoReplyMethod has a capital inside the name, and
    // FailedToSetupno goes on in lower case. In each case name and message joined give the text
    // back, so nothing is dropped, not even the colon after Denied.
    const std::vector<Case> cases = {
        {"org.freedesktop.DBus.Error.NoReplyMethod call timed out",
         "org.freedesktop.DBus.Error.NoReply", "Method call timed out"},
        {"org.freedesktop.DBus.Error.Spawn.FailedToSetupno such file",
         "org.freedesktop.DBus.Error.Spawn.FailedToSetup", "no such file"},
        {"org.freedesktop.DBus.Error.Spawn.ChildExitedProcess exited with status 1",
         "org.freedesktop.DBus.Error.Spawn.ChildExited", "Process exited with status 1"},
        {"org.example.Error.DeniedNot for you", "org.example.Error.Denied", "Not for you"},
        {"org.example.Error.Denied: not for you", "org.example.Error.Denied", ": not for you"},
        {"org.example.Error.Denied", "org.example.Error.Denied", ""},
    };
    for (const Case &c : cases) {
        const PluginRecord::BusError error = PluginRecord::splitRunTogether(c.text);
        EXPECT_EQ(error.name, c.name) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
    }
    // The one quoted string becomes two, name and message, each in its own quotes. The escaped
    // quotes around "timed" must stay escaped, or the message would seem to end there.
    EXPECT_EQ(PluginRecord::withSeparateError(
                  "Unable to obtain the client patch: \"org.freedesktop.DBus.Error.NoReplyMethod "
                  "call \\\"timed\\\" out\""),
              "Unable to obtain the client patch: \"org.freedesktop.DBus.Error.NoReply\" "
              "\"Method call \\\"timed\\\" out\"");
    // Other records have them apart already and stay as they are.
    const std::string start = "Unable to start the client: \"a.b.Denied\" \"no\"";
    EXPECT_EQ(PluginRecord::withSeparateError(start), start);
    // The strings come back in order and without their surrounding quotes.
    EXPECT_EQ(PluginRecord::quotedStrings(start), (std::vector<std::string>{"a.b.Denied", "no"}));
}
