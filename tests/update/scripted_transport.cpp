/*
 * Plays scripted replies back as HTTP exchanges. open follows redirects through the replies map,
 * asking the request's allow_redirect before each hop, and turns scripted failures and error
 * statuses into TransportError. The final reply goes to a response that hands out its body piece
 * by piece and may break off midway. An open adds one entry to requests but one to requested for
 * each hop.
 */
#include "scripted_transport.h"

#include <algorithm>

namespace orvane::update::testing {

namespace {

class ScriptedResponse : public HttpResponse {
  public:
    // Holds its own copy of the reply, so later changes to the script do not affect a transfer
    // under way.
    ScriptedResponse(ScriptedReply reply, std::string final_url, std::size_t piece_bytes)
        : reply_(std::move(reply)), final_url_(std::move(final_url)), piece_bytes_(piece_bytes) {}

    std::string final_url() const override {
        return reply_.reported_final_url.value_or(final_url_);
    }
    std::optional<std::string> content_length() const override { return reply_.content_length; }

    std::size_t read(char* buffer, std::size_t max_bytes) override {
        // With a 10-byte body and fail_after 4, reads deliver 4 bytes and the next one throws. If
        // fail_after exceeds the body, the throw comes at the body's end in place of the 0.
        const std::size_t end = std::min(reply_.body.size(), reply_.fail_after.value_or(SIZE_MAX));
        if (offset_ >= end) {
            if (reply_.fail_after)
                throw TransportError(reply_.failure, "scripted failure");
            return 0;
        }
        const std::size_t n = std::min({max_bytes, piece_bytes_, end - offset_});
        std::copy_n(reply_.body.data() + offset_, n, buffer);
        offset_ += n;
        return n;
    }

  private:
    ScriptedReply reply_;
    std::string final_url_;
    std::size_t piece_bytes_;
    std::size_t offset_ = 0;
};

}  // namespace

ScriptedReply ok(std::string body) {
    ScriptedReply reply;
    // Must come before the move below, which may leave `body` empty.
    reply.content_length = std::to_string(body.size());
    reply.body = std::move(body);
    return reply;
}

std::unique_ptr<HttpResponse> ScriptedTransport::open(const HttpRequest& request) {
    requests.push_back(request);
    std::string url = request.url;
    // Hops 0 to 10 allow 11 requests, that is 10 redirects; an eleventh redirect leaves the loop
    // and throws.
    for (int hop = 0; hop <= 10; ++hop) {
        // Recorded before the lookup, so a URL without a script is remembered too.
        requested.push_back(url);
        const auto it = replies.find(url);
        if (it == replies.end())
            throw TransportError(TransportFailure::Network, "Connection refused");
        const ScriptedReply& reply = it->second;
        // A redirect wins over fail_on_open and status, which count only for a reply that does not
        // redirect.
        if (!reply.redirect_to.empty()) {
            // A request without a callback refuses redirects altogether.
            if (!request.allow_redirect || !request.allow_redirect(reply.redirect_to))
                throw TransportError(TransportFailure::RedirectRefused, "redirect refused");
            url = reply.redirect_to;
            continue;
        }
        if (reply.fail_on_open)
            throw TransportError(reply.failure, "scripted failure");
        if (reply.status >= 400)
            throw TransportError(
                TransportFailure::Http,
                "HTTP Error " + std::to_string(reply.status) + ": " + reply.reason);
        return std::make_unique<ScriptedResponse>(reply, url, piece_bytes);
    }
    throw TransportError(TransportFailure::Network, "too many redirects");
}

}  // namespace orvane::update::testing
