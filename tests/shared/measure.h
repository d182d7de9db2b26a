#pragma once

#include <QtGlobal>

#include <cstdint>

// Clocks and meters of this process, for figures and bounds on them.

// The steady clock, in nanoseconds: the time line recordings and logs share.
std::int64_t steadyNanoseconds();

// CPU time the whole process has used, every thread's, user and system.
double cpuSeconds();

// The process's resident memory, in bytes; -1 where it cannot be read.
std::int64_t residentBytes();
// The same of another process, one this process started, say.
std::int64_t residentBytes(qint64 processId);
