#pragma once

#include <support/SourceFixture.h>

// The source while the service, the bus or other peers misbehave.
class FaultsTest : public SourceFixture
{
protected:
    FaultsTest() : SourceFixture("faults_test", "zu-faults-test") {}
};
