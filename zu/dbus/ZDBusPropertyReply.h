#pragma once

#include <zu/core/ZVariant.h>
#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusError.h>

#include <systemd/sd-bus.h>

// The value of a Properties.Get reply that came: in the property's declared
// type (the direct readers where they serve, the value tree otherwise), or in
// a plain form (a double, the two members of a (tt)), decoded straight from
// the message when it holds that form and otherwise as the declared value.
class ZDBusPropertyReply
{
public:
    using PlainForm = ZDBusAbstractInterface::PlainForm;
    using PlainValue = ZDBusAbstractInterface::PlainValue;

    // The value in the type `typeId` into `result`, which is left invalid,
    // with `failure` set and naming the property `name`, when it does not
    // convert.
    static void declared(sd_bus_message *reply, const char *name, int typeId, ZDBusError &failure,
                         ZVariant &result);

    // Whether a reply in `form` gives the same value read straight as
    // through the declared type `typeId`: a double declared as double, a
    // (tt) declared as a registered type of that bus form.
    static bool isPlainDirectly(PlainForm form, int typeId);
    // The value in `form` into `answer`, or its failure. `direct`: as
    // isPlainDirectly() says for the form and the declared type.
    static void plain(sd_bus_message *reply, const char *name, int typeId, PlainForm form,
                      bool direct, PlainValue &answer);
};
