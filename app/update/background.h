#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "update/transport.h"

namespace orvane::update {

// The threads of the update check and the installer download. They never
// outlive their owner: destruction cancels their transfers and waits for them,
// which takes no longer than the transport needs to notice (it is woken at
// once), so no such thread keeps the process alive after the window closes.
class BackgroundTasks {
  public:
    using Task = std::function<void(const std::shared_ptr<CancelToken>& cancel)>;

    BackgroundTasks() = default;
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;
    ~BackgroundTasks();

    // Runs task on a new thread with its own cancel token. Exceptions escaping
    // the task are swallowed: a background check must never end the program.
    void start(Task task);
    // Cancels every running task and waits for all of them.
    void cancel_and_join();
    // Tasks started and not yet finished.
    std::size_t running() const;

  private:
    struct Running {
        std::thread thread;
        std::shared_ptr<CancelToken> cancel;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap_finished();
    std::vector<Running> tasks_;
};

}  // namespace orvane::update
