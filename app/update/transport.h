#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvane::update {

// Why a request failed. The updater's rules treat every kind as "no answer"
// or "Download failed", except a refused redirect, which has its own message.
enum class TransportFailure { Network, Timeout, Http, RedirectRefused, Cancelled };

class TransportError : public std::runtime_error {
  public:
    TransportError(TransportFailure failure, const std::string& message)
        : std::runtime_error(message), failure_(failure) {}
    TransportFailure failure() const noexcept { return failure_; }

  private:
    TransportFailure failure_;
};

struct HttpRequest {
    std::string url;
    std::string user_agent;
    // Longest wait for any progress: connecting, the response head, each read.
    std::chrono::milliseconds timeout{30000};
    // When set, the whole request, body included, must finish within it.
    std::optional<std::chrono::milliseconds> total_timeout;
    // Asked before every redirect hop is followed; a hop it refuses is never
    // requested and the request fails with TransportFailure::RedirectRefused.
    std::function<bool(const std::string& next_url)> allow_redirect;
};

// An answered request whose body is read in pieces. It belongs to the thread
// that opened it and must not outlive its transport.
class HttpResponse {
  public:
    virtual ~HttpResponse() = default;
    // The URL that answered, after any redirects.
    virtual std::string final_url() const = 0;
    // The Content-Length header as sent, absent when there is none.
    virtual std::optional<std::string> content_length() const = 0;
    // Up to max_bytes of the body; 0 at its end. Throws TransportError.
    virtual std::size_t read(char* buffer, std::size_t max_bytes) = 0;
};

// The HTTPS client behind the updater. open() returns once the final
// response's head is in, or throws TransportError for a network error, a
// time-out, an HTTP status of 400 or above, or a refused redirect.
class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    virtual std::unique_ptr<HttpResponse> open(const HttpRequest& request) = 0;
};

// Lets another thread stop a transfer in progress: cancel() marks the token
// and wakes the transport waiting on it, which then fails with
// TransportFailure::Cancelled.
class CancelToken {
  public:
    void cancel();
    bool cancelled() const;
    // Called by a waiting transport; the waker runs on the cancelling thread,
    // at most once, when cancel() comes while it is set. After clear_waker()
    // returns, the waker is not running and never will.
    void set_waker(std::function<void()> waker);
    void clear_waker();

  private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> waker_;
};

}  // namespace orvane::update
