#include "core/cores.h"

#include <sched.h>

#include <cstdio>
#include <thread>

namespace kestrune {

unsigned FreeCoresOf(unsigned allowed, unsigned runnable)
{
    const unsigned others = runnable > 0 ? runnable - 1 : 0;
    return allowed > others ? allowed - others : 1;
}

unsigned FreeCores()
{
    unsigned allowed = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        allowed = static_cast<unsigned>(CPU_COUNT(&set));
    if (allowed == 0)
        allowed = 1;
    // The fourth field of /proc/loadavg is "runnable/total" at this moment.
    unsigned runnable = 1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "re")) {
        double one, five, fifteen;
        unsigned total;
        if (std::fscanf(f, "%lf %lf %lf %u/%u", &one, &five, &fifteen, &runnable, &total) != 5)
            runnable = 1;
        std::fclose(f);
    }
    return FreeCoresOf(allowed, runnable);
}

}  // namespace kestrune
