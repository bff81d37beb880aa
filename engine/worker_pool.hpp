// Worker threads kept for the life of the program, so that a fitting run does not pay for
// starting threads, and for their solver storage, every time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrell {

// The cores this process may run on: the processors of its affinity mask (which taskset, a
// container or a job scheduler may restrict), at least 1.
unsigned usable_cores();

class WorkerPool {
  public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The program's pool.
    static WorkerPool& shared();

    // Runs job on up to `helpers` pool threads and on the calling thread at once; returns
    // when every copy has finished. Returns false, running nothing, when another caller is
    // using the pool: that caller then starts threads of its own.
    bool try_run(unsigned helpers, const std::function<void()>& job);

  private:
    void serve();

    std::mutex busy_;   // one run at a time
    std::mutex state_;  // guards everything below
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<std::thread> threads_;
    const std::function<void()>* job_ = nullptr;
    std::uint64_t round_ = 0;
    unsigned wanted_ = 0;   // helpers wanted for this round
    unsigned started_ = 0;  // helpers that took up this round
    unsigned running_ = 0;  // helpers still running this round's job
    bool stopping_ = false;
};

}  // namespace tavrell
