#pragma once

/// \file
/// A marshalling stream for user types sent over the bus (structures, 64-bit
/// integers, object paths, strings, doubles). A value; one thread at a time.

#include <zu/core/ZExport.h>
#include <zu/core/ZMetaType.h>
#include <zu/core/ZString.h>
#include <zu/core/ZVariant.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The bus binding's marshalling stream, and the value of a bus argument that has
/// not been demarshalled yet (a structure, an array, a variant). It holds its own
/// copy of the data, so it is an ordinary value: copies read independently.
///
/// Writing uses the non-const members, reading the const ones, so that user
/// operators read as:
///   ZDBusArgument &operator<<(ZDBusArgument &a, const T &v);
///   const ZDBusArgument &operator>>(const ZDBusArgument &a, T &v);
/// A read that does not match what is there sets an error and gives zero values.
class ZU_DBUS_EXPORT ZDBusArgument
{
public:
    /// An empty argument, for writing.
    ZDBusArgument();
    /// A copy with its own data and read cursor.
    ZDBusArgument(const ZDBusArgument &other);
    /// Takes a copy of `other`'s data and read cursor.
    ZDBusArgument &operator=(const ZDBusArgument &other);
    /// Frees its data.
    ~ZDBusArgument();

    /// Writing: opens a structure; the values written until endStructure() are its
    /// fields.
    ZDBusArgument &beginStructure();
    /// Closes the structure opened last.
    ZDBusArgument &endStructure();
    /// Opens an array of elements of `elementSignature` ("s", "{sv}").
    ZDBusArgument &beginArray(const char *elementSignature);
    /// Closes the array opened last.
    ZDBusArgument &endArray();
    /// Opens one key and value of a map (an array of "{kv}"), such as a vardict.
    ZDBusArgument &beginMapEntry();
    /// Closes the map entry.
    ZDBusArgument &endMapEntry();
    ///@{

    /// Writes `v` as its bus type (b, y, n, q, i, u, x, t, d, s, o).
    ZDBusArgument &operator<<(bool v);
    ZDBusArgument &operator<<(uint8_t v);
    ZDBusArgument &operator<<(int16_t v);
    ZDBusArgument &operator<<(uint16_t v);
    ZDBusArgument &operator<<(int32_t v);
    ZDBusArgument &operator<<(uint32_t v);
    ZDBusArgument &operator<<(int64_t v);
    ZDBusArgument &operator<<(uint64_t v);
    ZDBusArgument &operator<<(double v);
    ZDBusArgument &operator<<(const ZString &v);
    ZDBusArgument &operator<<(const ZDBusObjectPath &v);
    /// Writes a variant ('v') holding a built-in or registered value.
    ZDBusArgument &appendVariant(const ZVariant &v);

    /// Reading: enters the structure at the cursor; a mismatch sets hasError().
    const ZDBusArgument &beginStructure() const;
    /// Leaves the structure, past its remaining fields.
    const ZDBusArgument &endStructure() const;
    /// Enters the array at the cursor; read its elements until atEnd().
    const ZDBusArgument &beginArray() const;
    /// Leaves the array.
    const ZDBusArgument &endArray() const;
    /// Enters a map entry: it reads like a structure of its key and value.
    const ZDBusArgument &beginMapEntry() const { return beginStructure(); }
    /// Leaves the map entry.
    const ZDBusArgument &endMapEntry() const { return endStructure(); }
    ///@{

    /// Reads the value at the cursor into `v`; a value of another type sets
    /// hasError() and gives zero (an empty string, an empty path).
    const ZDBusArgument &operator>>(bool &v) const;
    const ZDBusArgument &operator>>(uint8_t &v) const;
    const ZDBusArgument &operator>>(int16_t &v) const;
    const ZDBusArgument &operator>>(uint16_t &v) const;
    const ZDBusArgument &operator>>(int32_t &v) const;
    const ZDBusArgument &operator>>(uint32_t &v) const;
    const ZDBusArgument &operator>>(int64_t &v) const;
    const ZDBusArgument &operator>>(uint64_t &v) const;
    const ZDBusArgument &operator>>(double &v) const;
    const ZDBusArgument &operator>>(ZString &v) const;
    const ZDBusArgument &operator>>(ZDBusObjectPath &v) const;
    ///@}
    /// Reads a variant ('v'): a basic value as itself, anything else as a
    /// ZDBusArgument.
    const ZDBusArgument &readVariant(ZVariant &v) const;

    /// The signature of the whole value ("(tt)").
    std::string signature() const;
    /// The signature of what the next read would meet; empty at the end.
    std::string currentSignature() const;
    /// Whether the container being read (or the whole value) has no more values.
    bool atEnd() const;
    /// Whether a read did not match what was there.
    bool hasError() const;

    /// The value tree and the read cursor, private to the bus binding.
    struct Data;
    /// The bus binding's access to the value.
    const Data &data() const { return *m_data; }
    /// The bus binding's access to the value.
    Data &data() { return *m_data; }

private:
    std::unique_ptr<Data> m_data;
};

Z_DECLARE_METATYPE(ZDBusArgument)
