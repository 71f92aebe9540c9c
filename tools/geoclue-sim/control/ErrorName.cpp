/*
 * Checks a name in one pass, with atStart telling whether the next character opens an element.
 */
#include "control/ErrorName.h"

namespace geosim {

namespace {
bool isElementChar(char c, bool first)
{
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    return letter || (!first && c >= '0' && c <= '9');
}
} // namespace

bool isValidErrorName(std::string_view name)
{
    if (name.empty() || name.size() > 255)
        return false;
    int elements = 0;
    bool atStart = true;
    for (char c : name) {
        if (c == '.') {
            if (atStart)
                return false;
            atStart = true;
            continue;
        }
        if (!isElementChar(c, atStart))
            return false;
        if (atStart)
            ++elements;
        atStart = false;
    }
    // A trailing dot leaves atStart true, so "a." fails; "a.b" passes with two elements and "a"
    // fails with one.
    return !atStart && elements >= 2;
}

} // namespace geosim
