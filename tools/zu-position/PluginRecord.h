#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reading the plug-in's log records, which the program turns into reasons: a
// record is its text, then its values, strings in double quotes with the
// framework's escapes (\" \\ \n \xNN ...). The records themselves are the
// plug-in's and stay exact; only what the program prints is rearranged.
namespace PluginRecord {

// The record's quoted strings, in order, their escapes kept as they are.
std::vector<std::string> quotedStrings(std::string_view record);

// A bus error's name and message.
struct BusError
{
    std::string name;
    std::string message;
};

// Splits the error of a record that runs the name and the message together
// ("org.freedesktop.DBus.Error.NoReplyMethod call timed out"): at the end of
// the longest standard D-Bus error name it starts with, otherwise where the
// last word of the name's last part begins a capitalised message.
BusError splitRunTogether(std::string_view nameAndMessage);

// The record with its error as two quoted strings, name and message, also
// where the plug-in ran them together (its GetClient record): split after
// `knownName` when the run starts with it (the name as the source reports
// it), else as splitRunTogether does.
std::string withSeparateError(std::string_view record, std::string_view knownName = {});

} // namespace PluginRecord
