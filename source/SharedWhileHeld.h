#pragma once

#include <memory>

// The one object of its kind for the sources of a process: `current` names it
// while anything holds it; when nothing does, `make` makes a new one (with
// new), which goes with its last holder. Not make_shared: the weak pointer
// would keep the object's memory after it is gone.
template <class T, class Make>
std::shared_ptr<T> sharedWhileHeld(std::weak_ptr<T> &current, Make make)
{
    std::shared_ptr<T> held = current.lock();
    if (!held) {
        held.reset(make());
        current = held;
    }
    return held;
}
