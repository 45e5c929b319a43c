#pragma once
// How many threads are worth starting now.

namespace kestrune {

// The cores this process may run on, less those other programs keep busy at this moment (the
// runnable tasks the kernel counts, this thread aside); at least 1. More threads than free cores
// only take turns on them, and each turn costs a context switch.
unsigned FreeCores();

// FreeCores() from the allowed cores and the runnable tasks counted, this thread among them.
unsigned FreeCoresOf(unsigned allowed, unsigned runnable);

}  // namespace kestrune
