#pragma once

class ZObject;

// The plug-in's only exported symbols; the host finds them by these plain names.
#define ZU_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// The metadata block (192 constant bytes in the ".zumetadata" section). Same
// address on every call, no other effect.
ZU_PLUGIN_EXPORT const unsigned char *zu_plugin_query_metadata();

// The root object: the same one while it lives, a new one after it has been
// destroyed. The host owns it and uses this from one thread at a time.
ZU_PLUGIN_EXPORT ZObject *zu_plugin_instance();
