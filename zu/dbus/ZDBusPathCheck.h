#pragma once

#include <span>
#include <string_view>

// Whether `path` is a bus object path: "/", or "/" followed by elements of
// ASCII letters, digits and '_' separated by single '/', with no '/' at the
// end, at most 64 KiB long (sd-bus's own limit). The same answer as
// sd_bus_object_path_is_valid gives for the text up to the first NUL, in
// fewer instructions: a proxy checks the path of every object it is made or
// pointed at, one for each position.
bool zIsValidObjectPath(std::string_view path);

// sd-bus checks every object path it reads from a message. The paths of the
// last signal handed on unconverted on this thread are noted, so that a proxy
// pointed at one of them next (the new Location of every position) is not
// checked a second time.
void zNoteCheckedObjectPaths(std::span<const std::string_view> paths);
// zIsValidObjectPath's answer, at once for a noted path.
bool zIsCheckedOrValidObjectPath(std::string_view path);
