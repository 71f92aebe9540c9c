/*
 * Reads quoted strings out of a log record and separates an error name from a message that follows
 * it without a gap. withSeparateError recognises such a record by its prefix, takes its single
 * quoted string, cuts it after the name the caller knows or else by splitRunTogether, and writes
 * both parts as quoted strings. Escapes are copied and never decoded, which lets the parts be
 * quoted again as they stand. Nothing is kept between calls, and a record that does not fit comes
 * back unchanged.
 */
#include "PluginRecord.h"

#include <array>
#include <cctype>

namespace {

// The records that carry their error as one string, name and message run together.
constexpr std::string_view runTogetherRecords[] = {"Unable to obtain the client patch:"};

constexpr std::string_view standardPrefix = "org.freedesktop.DBus.Error.";
// The error names that the bus and sd-bus use, after the standard prefix.
constexpr std::array<std::string_view, 47> standardNames = {
    "AccessDenied",
    "AddressInUse",
    "AdtAuditDataUnknown",
    "AuthFailed",
    "BadAddress",
    "Disconnected",
    "Failed",
    "FileExists",
    "FileNotFound",
    "InconsistentMessage",
    "InteractiveAuthorizationRequired",
    "InvalidArgs",
    "InvalidFileContent",
    "InvalidSignature",
    "IOError",
    "LimitsExceeded",
    "MatchRuleInvalid",
    "MatchRuleNotFound",
    "NameHasNoOwner",
    "NoMemory",
    "NoNetwork",
    "NoReply",
    "NoServer",
    "NotContainer",
    "NotSupported",
    "ObjectPathInUse",
    "PropertyReadOnly",
    "SELinuxSecurityContextUnknown",
    "ServiceUnknown",
    "Spawn.ChildExited",
    "Spawn.ChildSignaled",
    "Spawn.ConfigInvalid",
    "Spawn.ExecFailed",
    "Spawn.Failed",
    "Spawn.FailedToSetup",
    "Spawn.FileInvalid",
    "Spawn.ForkFailed",
    "Spawn.NoMemory",
    "Spawn.PermissionsInvalid",
    "Spawn.ServiceNotFound",
    "Spawn.ServiceNotValid",
    "TimedOut",
    "Timeout",
    "UnixProcessIdUnknown",
    "UnknownInterface",
    "UnknownMethod",
    "UnknownObject",
};

// substr shortens its count to what is there, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The cast is needed because isalnum is undefined for the negative values that a plain char can
// hold.
bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

// Gives the length with the prefix included, or 0 when no listed name follows it.
std::size_t standardNameLength(std::string_view text)
{
    if (!startsWith(text, standardPrefix))
        return 0;
    std::size_t longest = 0;
    for (std::string_view name : standardNames) {
        // Some names begin with another one: after the prefix, "Spawn.FailedToSetup" matches
        // "Spawn.Failed" too, and the longer must win or "ToSetup" would land in the message.
        if (name.size() > longest && startsWith(text.substr(standardPrefix.size()), name))
            longest = name.size();
    }
    return longest == 0 ? 0 : standardPrefix.size() + longest;
}

// Where a message that starts with a capital letter begins inside the name's
// last part ("DeniedPermission denied" -> "Permission denied"); npos if none.
std::size_t capitalisedMessageStart(std::string_view run)
{
    const std::size_t lastDot = run.rfind('.');
    const std::size_t partStart = lastDot == std::string_view::npos ? 0 : lastDot + 1;
    // Searches from the end, so the last capital wins. The first character of the part is left
    // out, since it is the name's own capital: in "DeniedPermission" the search stops at index 6,
    // the P, and "Denied" alone gives npos.
    for (std::size_t at = run.size(); at > partStart + 1; --at) {
        if (std::isupper(static_cast<unsigned char>(run[at - 1])))
            return at - 1;
    }
    return std::string_view::npos;
}

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

} // namespace

namespace PluginRecord {

std::vector<std::string> quotedStrings(std::string_view record)
{
    std::vector<std::string> strings;
    std::size_t at = record.find('"');
    while (at != std::string_view::npos) {
        std::string text;
        std::size_t end = at + 1;
        for (; end < record.size() && record[end] != '"'; ++end) {
            // Copies the backslash and steps past it, so that the escaped character is added below
            // without being tested as the closing quote. The string "a\"b" is thus read as one,
            // not cut after the backslash.
            if (record[end] == '\\' && end + 1 < record.size())
                text += record[end++];
            text += record[end];
        }
        if (end >= record.size())
            break; // an unterminated string is no string
        strings.push_back(std::move(text));
        // Goes on after the closing quote, which would otherwise be taken for the start of the
        // next string.
        at = record.find('"', end + 1);
    }
    return strings;
}

BusError splitRunTogether(std::string_view text)
{
    // The table comes first because it needs no guess about capitals.
    if (const std::size_t length = standardNameLength(text))
        return {std::string(text.substr(0, length)), std::string(text.substr(length))};
    std::size_t runEnd = 0;
    while (runEnd < text.size() && isNameCharacter(text[runEnd]))
        ++runEnd;
    const std::string_view run = text.substr(0, runEnd);
    // A name ends at anything that no name holds; only a message that runs
    // straight on from it must be told apart by its capital.
    if (runEnd < text.size() && text[runEnd] != ' ')
        return {std::string(run), std::string(text.substr(runEnd))};
    // Here the run ended at a space or at the end of the text, so its tail may be the message's
    // first word. "com.example.DeniedPermission denied" has its capital at index 18 and gives
    // "com.example.Denied" and "Permission denied". A run without a dot is not cut at a capital.
    const std::size_t start = capitalisedMessageStart(run);
    if (start == std::string_view::npos || run.find('.') == std::string_view::npos)
        return {std::string(run), std::string(text.substr(runEnd))};
    return {std::string(text.substr(0, start)), std::string(text.substr(start))};
}

std::string withSeparateError(std::string_view record, std::string_view knownName)
{
    for (std::string_view prefix : runTogetherRecords) {
        if (!startsWith(record, prefix))
            continue;
        const std::vector<std::string> strings = quotedStrings(record);
        // No string leaves nothing to split, and with two or more the error is not one single
        // string; either way the record is returned as it came.
        if (strings.size() != 1)
            break;
        const std::string &run = strings.front();
        // An empty known name must be ruled out first: every string starts with it, and the error
        // would get an empty name.
        const BusError error = !knownName.empty() && startsWith(run, knownName)
                                   ? BusError{std::string(knownName), run.substr(knownName.size())}
                                   : splitRunTogether(run);
        return std::string(prefix) + " " + quoted(error.name) + " " + quoted(error.message);
    }
    return std::string(record);
}

} // namespace PluginRecord
