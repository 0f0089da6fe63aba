/*
 * Runs a shared body on several threads and checks two promises: the work is split without loss or
 * repetition, and an exception from one thread reaches the caller after the others have finished.
 */
#include "common/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvane {
namespace {

TEST(RunOnWorkers, SharesTheItemsOutAndEveryItemIsDoneOnce) {
    // A count of 0 still runs the body, on the calling thread alone.
    for (const std::size_t workers : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(workers);
        std::vector<int> done(1000, 0);
        std::atomic<std::size_t> next{0};
        std::mutex lock;
        std::set<std::thread::id> threads;
        run_on_workers(workers, [&] {
            {
                const std::lock_guard<std::mutex> hold(lock);
                threads.insert(std::this_thread::get_id());
            }
            // fetch_add hands each index to one thread, so the plain ints in done need no lock. A
            // thread stops at its first index past the end.
            for (std::size_t i; (i = next.fetch_add(1)) < done.size();)
                ++done[i];
        });
        EXPECT_EQ(std::count(done.begin(), done.end(), 1), 1000);
        // The calling thread always takes part.
        EXPECT_TRUE(threads.count(std::this_thread::get_id()));
        EXPECT_LE(threads.size(), std::max<std::size_t>(workers, 1));
    }
}

TEST(RunOnWorkers, AFailureOnAnyWorkerIsThrownOnceAllHaveReturned) {
    std::atomic<int> returned{0};
    std::atomic<int> started{0};
    EXPECT_THROW(run_on_workers(3,
                                [&] {
                                    // The second worker to start fails.
                                    if (started.fetch_add(1) == 1)
                                        throw std::runtime_error("worker failed");
                                    ++returned;
                                }),
                 std::runtime_error);
    // Three starts and two returns show that the failure did not keep another worker from running.
    EXPECT_EQ(started.load(), 3);
    EXPECT_EQ(returned.load(), 2);
}

}  // namespace
}  // namespace orvane
