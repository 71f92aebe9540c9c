#pragma once

#include <support/SourceFixture.h>

#include <string>
#include <vector>

// The source's behaviour towards the application and the service.
class SourceTest : public SourceFixture
{
protected:
    SourceTest() : SourceFixture("source_test", "zu-source-test") {}
};

// The seven reads of one Location, in the order they are made.
inline const std::vector<std::string> LocationReads = {
    "Get:Latitude", "Get:Longitude", "Get:Altitude", "Get:Timestamp",
    "Get:Accuracy", "Get:Speed",     "Get:Heading"};
