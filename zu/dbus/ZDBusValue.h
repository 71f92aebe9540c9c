#pragma once

// A value read from or written to a bus message, with its D-Bus type; the
// binding's common currency between messages and variants. A plain value.

#include <cstdint>
#include <string>
#include <vector>

// One bus value as a tree that owns its data: a basic value, or a container
// (structure 'r', dict entry 'e', array 'a', variant 'v') with its members.
struct ZDBusValue
{
    char type = 0;                // the sd-bus type code
    uint64_t bits = 0;            // integers and booleans (signed ones sign-extended)
    double real = 0;              // 'd'
    std::string text;             // 's', 'o', 'g'
    std::string elementSignature; // arrays: the signature of one element
    std::vector<ZDBusValue> children;

    std::string signature() const;
    bool isBasic() const;

    static ZDBusValue integer(char type, uint64_t bits);
    static ZDBusValue string(char type, std::string text);
    static ZDBusValue floating(double value);
};
