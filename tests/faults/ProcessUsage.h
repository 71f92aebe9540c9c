#pragma once

// What this process has used so far, for tests that bound a flood's cost.
double processCpuSeconds(); // seconds of CPU time
long residentKiB();         // resident set size, -1 when it cannot be read
