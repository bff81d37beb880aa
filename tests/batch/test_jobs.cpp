// The batch's default number of jobs: one plate per usable core, the cores being those of the
// process's affinity mask; --jobs still decides.
#include <sched.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "batch/batch.hpp"
#include "batch/jobs.hpp"
#include "engine/worker_pool.hpp"
#include "tests/common/test_support.hpp"

namespace tavrell {
namespace {

using batch::JobPlan;
using batch::plan_jobs;

TEST(BatchJobs, PlanSharesTheCoresBetweenPlatesAndWells) {
    const struct {
        std::optional<unsigned> jobs;
        std::size_t plates;
        unsigned cores;
        unsigned at_once, threads;
    } cases[] = {
        {std::nullopt, 200, 16, 16, 1},  // many plates: one per core, wells on one thread
        {std::nullopt, 16, 16, 16, 1},
        {std::nullopt, 3, 16, 3, 5},   // fewer plates than cores: each its share
        {std::nullopt, 1, 16, 1, 16},  // a plate alone: its wells on all cores
        {std::nullopt, 5, 1, 1, 1},
        {1u, 200, 16, 1, 16},  // --jobs 1 as before: wells on all cores
        {4u, 200, 16, 4, 4},
        {32u, 200, 16, 32, 1},
        {std::nullopt, 5, 0, 1, 1},  // no core count to be had: one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.plates) + " plates, " + std::to_string(c.cores) +
                     " cores, --jobs " + (c.jobs ? std::to_string(*c.jobs) : "none"));
        const JobPlan plan = plan_jobs(c.jobs, c.plates, c.cores);
        EXPECT_EQ(plan.plates_at_once, c.at_once);
        EXPECT_EQ(plan.fitting_threads, c.threads);
    }
}

// As under `taskset -c 0,1`: the command line's default follows the affinity mask, not the
// machine's processor count.
TEST(BatchJobs, DefaultFollowsTheAffinityMask) {
    const test::ChildOutcome outcome = test::run_in_child([] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return std::string("no affinity mask");
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                CPU_SET(cpu, &two), ++taken;
        if (sched_setaffinity(0, sizeof two, &two) != 0)
            return std::string("affinity not set");
        std::ostringstream result;
        result << usable_cores() << " cores;";
        for (std::vector<std::string> args :
             {std::vector<std::string>{"a.xlsx", "b.xlsx", "c.xlsx", "d.xlsx", "e.xlsx"},
              {"a.xlsx"},
              {"--jobs", "4", "a.xlsx", "b.xlsx"}}) {
            args.insert(args.begin(), {"--cycle-length", "30"});
            const batch::Options o = batch::parse_arguments(args);
            result << ' ' << o.jobs << 'x' << o.fitting_threads;
        }
        return result.str();
    });
    ASSERT_TRUE(outcome.finished);
    if (outcome.result.starts_with("1 cores"))
        GTEST_SKIP() << "this machine lets the tests use one core only";
    EXPECT_EQ(outcome.result, "2 cores; 2x1 1x2 4x1");
}

}  // namespace
}  // namespace tavrell
