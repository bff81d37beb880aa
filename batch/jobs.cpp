#include "batch/jobs.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>

#include "batch/batch.hpp"

namespace tavrell::batch {

unsigned usable_cores() {
    // A mask large enough for any machine's processors, grown while the kernel's is larger.
    for (std::size_t cpus = 1024; cpus <= (1u << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read)
            return std::max(1, count);
        if (errno != EINVAL)
            break;
    }
    return 1;
}

JobPlan plan_jobs(std::optional<unsigned> jobs, std::size_t plates, unsigned cores) {
    cores = std::max(1u, cores);
    JobPlan plan;
    if (jobs)
        plan.plates_at_once = *jobs;
    else
        plan.plates_at_once = static_cast<unsigned>(std::clamp<std::size_t>(plates, 1, cores));
    plan.fitting_threads = std::max(1u, cores / plan.plates_at_once);
    return plan;
}

void set_jobs(Options& options) {
    const std::optional<unsigned> given =
        options.jobs ? std::optional<unsigned>(options.jobs) : std::nullopt;
    const JobPlan plan = plan_jobs(given, options.plates.size(), usable_cores());
    options.jobs = plan.plates_at_once;
    options.fitting_threads = plan.fitting_threads;
}

}  // namespace tavrell::batch
