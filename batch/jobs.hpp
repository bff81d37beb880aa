// How many plates a batch analyses at once, and on how many threads each plate's wells are
// fitted: by default as the cores this process may use allow.
#pragma once

#include <cstddef>
#include <optional>

namespace tavrell::batch {

struct JobPlan {
    unsigned plates_at_once = 1;
    unsigned fitting_threads = 1;  // per plate
};

// With --jobs N, N plates at once sharing the cores. Without it, several plates are analysed
// as many at once as there are cores, each plate's wells on its share of them (one thread once
// the plates outnumber the cores); a plate alone has its wells fitted on all the cores.
JobPlan plan_jobs(std::optional<unsigned> jobs, std::size_t plates, unsigned cores);

struct Options;
// Sets options.jobs (0 when --jobs was not given) and options.fitting_threads as plan_jobs
// plans them for its plates on the usable cores.
void set_jobs(Options& options);

}  // namespace tavrell::batch
