#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "update/transport.h"

namespace orvane::update::testing {

// One scripted answer for one URL.
struct ScriptedReply {
    std::string redirect_to;  // non-empty: the answer is a redirect to this URL
    int status = 200;
    std::string reason = "OK";
    std::optional<std::string> content_length;  // the header as sent, or none
    std::string body;
    // The request fails before any answer (a refused connection, a time-out).
    bool fail_on_open = false;
    // The transfer breaks after fail_after body bytes.
    std::optional<std::size_t> fail_after;
    TransportFailure failure = TransportFailure::Network;
    // The transport claims this final URL instead of the one it reached.
    std::optional<std::string> reported_final_url;
};

// A 200 answer with a correct Content-Length.
ScriptedReply ok(std::string body);

// Answers from a script instead of the network, with the same redirect
// checks and failures as the real client, and remembers every URL requested.
class ScriptedTransport : public HttpTransport {
  public:
    std::map<std::string, ScriptedReply> replies;
    std::vector<std::string> requested;  // every hop, in order
    std::vector<HttpRequest> requests;   // the requests as opened
    std::size_t piece_bytes = 100000;    // most bytes one read returns

    std::unique_ptr<HttpResponse> open(const HttpRequest& request) override;
};

}  // namespace orvane::update::testing
