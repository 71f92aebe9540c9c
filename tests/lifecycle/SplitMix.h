#pragma once

#include <cstddef>
#include <cstdint>

// A small, fully specified random generator (SplitMix64): the same seed gives
// the same numbers on every machine and standard library, so that a seed
// printed by one run replays the same sequence on another.
class SplitMix
{
public:
    explicit SplitMix(uint64_t seed) : m_state(seed) {}

    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A number in [0, n); n > 0.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T, std::size_t N> const T &pick(const T (&values)[N])
    {
        return values[below(static_cast<int>(N))];
    }

private:
    uint64_t m_state;
};
