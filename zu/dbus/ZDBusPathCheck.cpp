#include "ZDBusPathCheck.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
// sd-bus refuses a longer path.
constexpr std::size_t MaxPathSize = std::size_t{64} * 1024;

enum class Kind : uint8_t
{
    Other,
    Element, // a letter, a digit or '_'
    Slash,
    End, // NUL: the text ends there, as it does for sd-bus, given c_str()
};

// One look-up a byte instead of four range comparisons.
constexpr std::array<Kind, 256> Kinds = [] {
    std::array<Kind, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        const bool element =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        kinds[c] = element ? Kind::Element : Kind::Other;
    }
    kinds['/'] = Kind::Slash;
    kinds[0] = Kind::End;
    return kinds;
}();

// The rest of `path` from `start`, where everything before is a valid start
// of a path (`afterSlash`: it ends in '/').
bool isValidFrom(std::string_view path, std::size_t start, bool afterSlash)
{
    std::size_t length = start;
    for (; length < path.size(); ++length) {
        const Kind kind = Kinds[static_cast<unsigned char>(path[length])];
        if (kind == Kind::Element) {
            afterSlash = false;
        } else if (kind == Kind::Slash && !afterSlash) {
            afterSlash = true;
        } else if (kind == Kind::End) {
            break;
        } else {
            return false; // another character, or a second '/' in a row
        }
    }
    if (length == 1)
        return true; // "/"
    return !afterSlash && length <= MaxPathSize;
}
} // namespace

bool zIsValidObjectPath(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return false;
    return isValidFrom(path, 1, true);
}

namespace {
// Their storage is kept from one signal to the next: noting allocates only
// when a path is longer than any before.
std::vector<std::string> &notedPaths()
{
    thread_local std::vector<std::string> noted;
    return noted;
}
} // namespace

void zNoteCheckedObjectPaths(std::span<const std::string_view> paths)
{
    std::vector<std::string> &noted = notedPaths();
    if (noted.size() < paths.size())
        noted.resize(paths.size());
    for (std::size_t i = 0; i < noted.size(); ++i) {
        if (i < paths.size())
            noted[i].assign(paths[i]);
        else
            noted[i].clear(); // not a path: never equal to one
    }
}

bool zIsCheckedOrValidObjectPath(std::string_view path)
{
    for (const std::string &noted : notedPaths()) {
        if (!noted.empty() && noted == path)
            return true;
    }
    return zIsValidObjectPath(path);
}
