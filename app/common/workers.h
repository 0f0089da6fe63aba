#pragma once

#include <cstddef>
#include <functional>

namespace orvane {

// Runs `work` on the calling thread and on up to `workers - 1` more threads,
// and returns once every one has returned. `work` shares out the items itself
// (an atomic counter). A thread the system cannot start is simply not used.
// The first exception any of them threw is thrown again here.
void run_on_workers(std::size_t workers, const std::function<void()>& work);

// The worker count for work the user waits on: one per core.
std::size_t core_count();

}  // namespace orvane
