#pragma once

/// \file
/// A typed view of a pending call's reply: isError, error, argumentAt, value.
/// A value that shares the call. Thread: the connection's.

#include <zu/core/ZVariant.h>
#include <zu/dbus/ZDBusPendingCall.h>

#include <tuple>

/// A typed view of a pending call: `ZDBusPendingReply<ZDBusObjectPath> reply =
/// *watcher;` then `reply.value()`. argumentAt<I>() converts the I-th reply
/// argument to its declared type (the default value when it does not convert or
/// is missing). A handle that shares the call. Thread: the connection's.
template <class... Types> class ZDBusPendingReply : public ZDBusPendingCall
{
public:
    /// A view of `call`; implicit, so that an asynchronous call's result
    /// initialises a typed reply.
    ZDBusPendingReply(const ZDBusPendingCall &call) // NOLINT(google-explicit-constructor)
        : ZDBusPendingCall(call)
    {}

    /// The number of declared argument types.
    static constexpr int count() { return sizeof...(Types); }

    /// The raw argument as it arrived; an invalid variant when there is none.
    ZVariant argumentAt(int index) const
    {
        const ZVariantList &args = replyArguments();
        const auto at = static_cast<std::size_t>(index);
        return index >= 0 && at < args.size() ? args[at] : ZVariant();
    }

    /// Argument I converted to the I-th declared type; its default value when the
    /// reply is missing, an error, or of another type.
    template <int I> auto argumentAt() const
    {
        using T = std::tuple_element_t<static_cast<std::size_t>(I), std::tuple<Types...>>;
        return argumentAt(I).template value<T>();
    }

    /// argumentAt<0>().
    auto value() const
    {
        static_assert(sizeof...(Types) > 0, "the reply carries no value");
        return argumentAt<0>();
    }
};
