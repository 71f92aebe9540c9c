#pragma once

// Registry ids of the value types that the GeoClue2 proxies carry. Each id is
// obtained from the type registry on first need and cached for the process;
// later needs are answered from the cache without touching the registry.
int timestampTypeId();  // "Timestamp"
int objectPathTypeId(); // "ZDBusObjectPath"
int argumentTypeId();   // "ZDBusArgument"
