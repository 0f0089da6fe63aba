/*
 * Runs one callable on several threads at once, the caller's included, and carries an exception
 * from any of them back to the caller after all have been joined.
 */
#include "common/workers.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane {

void run_on_workers(std::size_t workers, const std::function<void()>& work) {
    // A count of 0 also runs the work once, and an exception then passes straight to the caller.
    if (workers <= 1) {
        work();
        return;
    }
    // One slot per worker: each thread writes only its own, so no lock is needed, and the slots
    // are read after the joins.
    std::vector<std::exception_ptr> failures(workers);
    const auto guarded = [&](std::size_t k) {
        try {
            work();
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    // Reserved before any thread starts, so growing the vector cannot fail while threads are
    // running.
    threads.reserve(workers - 1);
    for (std::size_t k = 1; k < workers; ++k) {
        try {
            threads.emplace_back(guarded, k);
        } catch (const std::system_error&) {
            // Work goes on with the threads already started, or with the calling thread alone.
            break;
        }
    }
    // Guarded here too: an exception leaving before the joins would destroy joinable threads,
    // which ends the program.
    guarded(0);
    for (auto& t : threads)
        t.join();
    // The lowest worker index wins, not the earliest throw; slot 0 is the calling thread.
    for (auto& f : failures)
        if (f)
            std::rethrow_exception(f);
}

// hardware_concurrency may return 0 when the count is unknown; the result is at least 1.
std::size_t core_count() {
    // Asked once: the system reads it from a file each time.
    static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return cores;
}

}  // namespace orvane
