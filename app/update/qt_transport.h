#pragma once

#include <memory>
#include <string>
#include <vector>

#include "update/transport.h"

namespace orvane::update {

struct QtTransportOptions {
    // PEM certificates that replace the system's trust store when not empty.
    std::vector<std::string> ca_certificates_pem;
};

// HTTPS (and file) requests through Qt Network. Create and use it on one
// thread: it runs that thread's event loop while it waits. Redirects are
// followed only when the request's allow_redirect accepts each hop; bodies
// are never decompressed, so lengths and hashes see the bytes as sent.
class QtHttpTransport : public HttpTransport {
  public:
    explicit QtHttpTransport(QtTransportOptions options = {},
                             std::shared_ptr<CancelToken> cancel = nullptr);
    ~QtHttpTransport() override;
    std::unique_ptr<HttpResponse> open(const HttpRequest& request) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::update
