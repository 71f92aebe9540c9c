#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

// A fixed number of default-made elements that live inside the object up to
// `Inline` of them, on the heap beyond: the bookkeeping of a position's seven
// property reads is then made and freed without an allocation. The elements
// never move while it lives (they may be registered by address).
template <class T, std::size_t Inline> class ZDBusSmallArray
{
public:
    explicit ZDBusSmallArray(std::size_t size)
        : m_heap(size > Inline ? size : 0),
          m_elements(size > Inline ? std::span<T>(m_heap) : std::span<T>(m_inline.data(), size))
    {}
    ZDBusSmallArray(const ZDBusSmallArray &) = delete;
    ZDBusSmallArray &operator=(const ZDBusSmallArray &) = delete;

    std::span<T> elements() { return m_elements; }
    T &operator[](std::size_t i) { return m_elements[i]; }
    std::size_t size() const { return m_elements.size(); }

private:
    std::array<T, Inline> m_inline{};
    std::vector<T> m_heap;
    std::span<T> m_elements;
};
