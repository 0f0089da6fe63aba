/*
 * Runs each task on its own thread and keeps the thread, its cancel token and its done flag
 * together in one list. The list has no lock, so the public methods must be called from one thread
 * at a time; the workers touch only the shared token and flag.
 */
#include "update/background.h"

#include <algorithm>

namespace orvane::update {

BackgroundTasks::~BackgroundTasks() {
    cancel_and_join();
}

void BackgroundTasks::start(Task task) {
    reap_finished();
    Running entry{.thread = {},
                  .cancel = std::make_shared<CancelToken>(),
                  .done = std::make_shared<std::atomic<bool>>(false)};
    entry.thread = std::thread([task = std::move(task), cancel = entry.cancel, done = entry.done] {
        try {
            task(cancel);
        } catch (...) {
        }
        // Set after the catch, so a task that threw also counts as finished and can be reaped.
        done->store(true);
    });
    tasks_.push_back(std::move(entry));
}

void BackgroundTasks::cancel_and_join() {
    // All tokens are cancelled before the first join, so the tasks wind down together instead of
    // one after another.
    for (Running& t : tasks_)
        t.cancel->cancel();
    for (Running& t : tasks_)
        if (t.thread.joinable())
            t.thread.join();
    tasks_.clear();
}

std::size_t BackgroundTasks::running() const {
    return static_cast<std::size_t>(std::count_if(
        tasks_.begin(), tasks_.end(), [](const Running& t) { return !t.done->load(); }));
}

void BackgroundTasks::reap_finished() {
    for (Running& t : tasks_)
        if (t.done->load() && t.thread.joinable())
            t.thread.join();
    std::erase_if(tasks_, [](const Running& t) { return !t.thread.joinable(); });
}

}  // namespace orvane::update
