#pragma once

// A marshalling stream for user types sent over the bus (structures, 64-bit
// integers, object paths, strings, doubles). A value; one thread at a time.

#include <zu/core/ZExport.h>
#include <zu/core/ZMetaType.h>
#include <zu/core/ZString.h>
#include <zu/core/ZVariant.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The bus binding's marshalling stream, and the value of a bus argument that has
// not been demarshalled yet (a structure, an array, a variant). It holds its own
// copy of the data, so it is an ordinary value: copies read independently.
//
// Writing uses the non-const members, reading the const ones, so that user
// operators read as:
//   ZDBusArgument &operator<<(ZDBusArgument &a, const T &v);
//   const ZDBusArgument &operator>>(const ZDBusArgument &a, T &v);
// A read that does not match what is there sets an error and gives zero values.
class ZU_DBUS_EXPORT ZDBusArgument
{
public:
    ZDBusArgument();
    ZDBusArgument(const ZDBusArgument &other);
    ZDBusArgument &operator=(const ZDBusArgument &other);
    ~ZDBusArgument();

    // Writing.
    ZDBusArgument &beginStructure();
    ZDBusArgument &endStructure();
    ZDBusArgument &beginArray(const char *elementSignature);
    ZDBusArgument &endArray();
    // One key and value of a map (an array of "{kv}"), such as a vardict.
    ZDBusArgument &beginMapEntry();
    ZDBusArgument &endMapEntry();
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
    ZDBusArgument &appendVariant(const ZVariant &v); // a 'v' holding a built-in or registered value

    // Reading.
    const ZDBusArgument &beginStructure() const;
    const ZDBusArgument &endStructure() const;
    const ZDBusArgument &beginArray() const;
    const ZDBusArgument &endArray() const;
    // A map entry reads like a structure of its key and value, too.
    const ZDBusArgument &beginMapEntry() const { return beginStructure(); }
    const ZDBusArgument &endMapEntry() const { return endStructure(); }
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
    const ZDBusArgument &readVariant(ZVariant &v) const;

    // The signature of the whole value, and of what the next read would meet.
    std::string signature() const;
    std::string currentSignature() const;
    bool atEnd() const;
    bool hasError() const;

    struct Data; // the value tree and the read cursor
    const Data &data() const { return *m_data; }
    Data &data() { return *m_data; }

private:
    std::unique_ptr<Data> m_data;
};

Z_DECLARE_METATYPE(ZDBusArgument)
