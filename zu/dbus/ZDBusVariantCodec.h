#pragma once

#include "ZDBusResult.h"
#include "ZDBusValue.h"

#include <zu/core/ZVariant.h>

#include <string>
#include <vector>

// Turns bus values into framework values and back.
class ZDBusVariantCodec
{
public:
    // As a reply argument arrives: basic values as themselves, 'o' as a
    // ZDBusObjectPath, anything else as a ZDBusArgument holding the value.
    static ZVariant toVariant(const ZDBusValue &value);

    // As the declared type `typeId`: 'o' as a ZDBusObjectPath, a value whose
    // signature is a registered type's through its operators, basic values by
    // variant conversion. The error when that fails.
    static ZDBusResult<ZVariant> toType(const ZDBusValue &value, int typeId);
    // Whether a value of bus signature `signature` can convert to `typeId` at
    // all, asked before it is decoded: false means toType would fail, so the
    // value need not be built. A variant ("v") may hold anything.
    static bool mayConvert(const std::string &signature, int typeId);

    // The bus form of a value: built-ins, object paths, ZDBusArgument streams and
    // registered types. The error when the value has none.
    static ZDBusResult<std::vector<ZDBusValue>> fromVariant(const ZVariant &variant);
};
