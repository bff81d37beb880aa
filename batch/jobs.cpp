/*
 * Shares the usable cores between the plates analysed at once and the threads that fit each
 * plate's wells; set_jobs reads options.jobs as the request and then overwrites it with the plan.
 */
#include "batch/jobs.hpp"

#include <algorithm>

#include "batch/batch.hpp"
#include "engine/worker_pool.hpp"

namespace tavrell::batch {

JobPlan plan_jobs(std::optional<unsigned> jobs, std::size_t plates, unsigned cores) {
    cores = std::max(1u, cores);
    JobPlan plan;
    if (jobs)
        plan.plates_at_once = *jobs;
    else
        plan.plates_at_once = static_cast<unsigned>(std::clamp<std::size_t>(plates, 1, cores));
    // Rounds down, but to no less than one: 8 cores and 3 plates give 3 at once with 2 threads
    // each.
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
