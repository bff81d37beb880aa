#include "engine/worker_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tavrell {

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

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool;
    return pool;
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(state_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

bool WorkerPool::try_run(unsigned helpers, const std::function<void()>& job) {
    std::unique_lock busy(busy_, std::try_to_lock);
    if (!busy.owns_lock())
        return false;
    std::unique_lock lock(state_);
    try {
        while (threads_.size() < helpers)
            threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the ones there share the work.
    }
    job_ = &job;
    wanted_ = std::min<unsigned>(helpers, static_cast<unsigned>(threads_.size()));
    started_ = 0;
    running_ = wanted_;
    ++round_;
    lock.unlock();
    wake_.notify_all();

    // The helpers use the job and what it refers to: wait for them however the job ends here.
    struct WaitForHelpers {
        WorkerPool& pool;
        ~WaitForHelpers() {
            std::unique_lock lock(pool.state_);
            pool.finished_.wait(lock, [this] { return pool.running_ == 0; });
            pool.job_ = nullptr;
        }
    } wait_for_helpers{*this};
    job();
    return true;
}

void WorkerPool::serve() {
    std::uint64_t seen = 0;
    std::unique_lock lock(state_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || (round_ != seen && started_ < wanted_); });
        if (stopping_)
            return;
        seen = round_;
        ++started_;
        const std::function<void()>* job = job_;
        lock.unlock();
        try {
            (*job)();
        } catch (...) {
            // A job reports its own failures; one that escapes must not end the program.
        }
        lock.lock();
        if (--running_ == 0)
            finished_.notify_all();
    }
}

}  // namespace tavrell
