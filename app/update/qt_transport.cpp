/*
 * Turns Qt's signal-driven replies into blocking calls. open() sends a GET and waits for the head,
 * then hands back a response whose read() waits for body bytes. Both wait through the same private
 * loop, which ends when data is ready, the reply finishes, time runs out or the shared cancel
 * token fires. Time-outs and cancellation are thrown from that loop, while refused redirects, HTTP
 * errors and network errors are sorted out afterwards by throw_if_failed().
 */
#include "update/qt_transport.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>

namespace orvane::update {

namespace {

// Unread response bytes Qt may hold before it stops reading the socket.
constexpr qint64 READ_BUFFER_BYTES = 1 << 20;

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        // Disconnecting comes first because abort() emits signals, and by now the response that
        // the redirect handler captured is partly destroyed: reply_ is its first member, so it is
        // released last.
        reply->disconnect();
        if (!reply->isFinished())
            reply->abort();
        delete reply;
    }
};

class QtHttpResponse : public HttpResponse {
  public:
    // The total time-out becomes a fixed point in time here, so the head, the reads and the
    // caller's own pauses between reads all draw on one allowance.
    QtHttpResponse(QNetworkReply* reply, std::chrono::milliseconds timeout,
                   std::optional<std::chrono::milliseconds> total_timeout,
                   std::shared_ptr<CancelToken> cancel,
                   std::function<bool(const std::string&)> allow_redirect)
        : reply_(reply),
          timeout_(timeout),
          deadline_(total_timeout ? std::optional(Clock::now() + *total_timeout) : std::nullopt),
          cancel_(std::move(cancel)),
          allow_redirect_(std::move(allow_redirect)) {
        // Under the user-verified policy Qt holds a hop back until redirectAllowed is emitted. A
        // request without an allow_redirect callback refuses every hop.
        QObject::connect(reply, &QNetworkReply::redirected, reply, [this](const QUrl& next) {
            const std::string url = next.toString(QUrl::FullyEncoded).toStdString();
            if (allow_redirect_ && allow_redirect_(url)) {
                emit reply_->redirectAllowed();
            } else {
                // Set before abort(), which finishes the reply with an error of its own; the flag
                // lets throw_if_failed() report the refusal instead.
                redirect_refused_ = true;
                reply_->abort();
            }
        });
    }

    // Waits for the head of the final response; throws for failures.
    void wait_for_head() {
        // Body bytes count as a head too, since a file URL has no HTTP status.
        wait([this] { return reply_->bytesAvailable() > 0 || final_status() > 0; });
        throw_if_failed();
    }

    std::string final_url() const override {
        return reply_->url().toString(QUrl::FullyEncoded).toStdString();
    }

    std::optional<std::string> content_length() const override {
        if (reply_->hasRawHeader("Content-Length"))
            return reply_->rawHeader("Content-Length").toStdString();
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            return std::to_string(length.toLongLong());
        return std::nullopt;
    }

    std::size_t read(char* buffer, std::size_t max_bytes) override {
        if (max_bytes == 0)
            return 0;
        wait([this] { return reply_->bytesAvailable() > 0; });
        // Bytes already received are handed out before any failure is looked at, so a connection
        // lost in mid-body reports its error only once the buffer is empty. Reaching the return of
        // 0 therefore means the reply finished without error.
        if (reply_->bytesAvailable() > 0) {
            const qint64 n = reply_->read(buffer, static_cast<qint64>(max_bytes));
            if (n < 0)
                throw TransportError(TransportFailure::Network,
                                     reply_->errorString().toStdString());
            return static_cast<std::size_t>(n);
        }
        throw_if_failed();
        return 0;
    }

  private:
    // A final (not redirecting) HTTP status, or 0 while none has arrived.
    int final_status() const {
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return 0;
        const int code = status.toInt();
        // A 302 with a Location header is a hop still under way and counts as 0. Once the reply
        // has finished, the same 302 is returned as it is, and so is a 3xx without Location.
        if (code >= 300 && code < 400 && reply_->hasRawHeader("Location") && !reply_->isFinished())
            return 0;
        return code;
    }

    // Runs this thread's event loop until ready() holds or the reply ends.
    // Each wait is bounded by the time-out, so a transfer that makes no
    // progress for that long is abandoned, and by the total time-out if any.
    template <typename Ready>
    void wait(Ready ready) {
        // The signals only wake the loop; ready() decides whether the wait is over. Each pass
        // builds a new timer, so any sign of progress restarts the time-out.
        while (!ready() && !reply_->isFinished()) {
            QEventLoop loop;
            QTimer timer;
            timer.setSingleShot(true);
            bool timed_out = false;
            QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
                timed_out = true;
                loop.quit();
            });
            QObject::connect(reply_.get(), &QIODevice::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(reply_.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QObject::connect(reply_.get(), &QNetworkReply::metaDataChanged, &loop,
                             &QEventLoop::quit);
            QObject::connect(reply_.get(), &QNetworkReply::redirected, &loop, &QEventLoop::quit);
            if (cancel_) {
                // The waker runs on the cancelling thread, so it queues quit() for this thread
                // instead of calling it. It is set before cancelled() is checked: a cancel that
                // came earlier is seen by the check, and a later one queues a quit that exec()
                // will deliver.
                cancel_->set_waker([&loop] {
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                });
            }
            if (!cancel_ || !cancel_->cancelled()) {
                auto wait_for = timeout_;
                if (deadline_) {
                    // Rounding up keeps the timer from firing before the deadline. With a time-out
                    // of 30000 ms, 12000.3 ms left gives 12001, 45000 left gives 30000, and a
                    // deadline already past gives 0, which fires at once. The clamp needs a
                    // time-out that is not negative.
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
                    wait_for = std::clamp(left, std::chrono::milliseconds(0), wait_for);
                }
                timer.start(wait_for);
                // Clicks and key presses stay queued during the wait, but other events such as
                // timers are still handled, so code on this thread can run in the middle of a
                // transfer.
                loop.exec(QEventLoop::ExcludeUserInputEvents);
            }
            // The waker refers to the local loop, so it must be gone before the loop is destroyed
            // at the end of this pass.
            if (cancel_)
                cancel_->clear_waker();
            // Checked before the time-out, so a transfer that meets both is reported as cancelled.
            if (cancel_ && cancel_->cancelled()) {
                reply_->abort();
                throw TransportError(TransportFailure::Cancelled, "the transfer was cancelled");
            }
            if (timed_out) {
                reply_->abort();
                throw TransportError(TransportFailure::Timeout, "the connection timed out");
            }
        }
    }

    // The order matters, because Qt also sets an error for a refused hop and for statuses such as
    // 404. Testing those two first keeps their own failure kinds; what remains is a network error.
    void throw_if_failed() {
        if (redirect_refused_)
            throw TransportError(TransportFailure::RedirectRefused,
                                 "a redirect left the trusted hosts");
        const int status = final_status();
        if (status >= 400) {
            const QString reason =
                reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            throw TransportError(TransportFailure::Http, "HTTP Error " + std::to_string(status) +
                                                             ": " + reason.toStdString());
        }
        if (reply_->isFinished() && reply_->error() != QNetworkReply::NoError)
            throw TransportError(TransportFailure::Network, reply_->errorString().toStdString());
    }

    // The manager is the reply's parent and would delete it too, which is why a response has to be
    // destroyed before its transport.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply_;
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds timeout_;
    std::optional<Clock::time_point> deadline_;
    std::shared_ptr<CancelToken> cancel_;
    std::function<bool(const std::string&)> allow_redirect_;
    bool redirect_refused_ = false;
};

}  // namespace

struct QtHttpTransport::Impl {
    QtTransportOptions options;
    std::shared_ptr<CancelToken> cancel;
    QNetworkAccessManager manager;
};

QtHttpTransport::QtHttpTransport(QtTransportOptions options, std::shared_ptr<CancelToken> cancel)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->cancel = std::move(cancel);
    // Some platforms answer file URLs through a cache or a proxy; neither applies.
    impl_->manager.setCache(nullptr);
}

// Defined here because destroying impl_ needs the complete Impl type.
QtHttpTransport::~QtHttpTransport() = default;

std::unique_ptr<HttpResponse> QtHttpTransport::open(const HttpRequest& request) {
    if (impl_->cancel && impl_->cancel->cancelled())
        throw TransportError(TransportFailure::Cancelled, "the transfer was cancelled");
    // Strict mode rejects a malformed URL instead of repairing it. Surrounding white space is
    // dropped first, and an empty URL counts as invalid.
    const QUrl url(QString::fromStdString(request.url).trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        throw TransportError(TransportFailure::Network, "invalid URL");

    QNetworkRequest qrequest(url);
    qrequest.setHeader(QNetworkRequest::UserAgentHeader,
                       QString::fromStdString(request.user_agent));
    // Asking for the identity encoding keeps Qt from decompressing: sizes and
    // hashes are checked on the bytes the server sent.
    qrequest.setRawHeader("Accept-Encoding", "identity");
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::UserVerifiedRedirectPolicy);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                          QNetworkRequest::AlwaysNetwork);
    qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A longer chain ends the reply with an error, which is thrown as a Network failure.
    qrequest.setMaximumRedirectsAllowed(10);
    if (!impl_->options.ca_certificates_pem.empty()) {
        QList<QSslCertificate> trusted;
        // One string may hold several certificates; all that parse are added.
        for (const std::string& pem : impl_->options.ca_certificates_pem)
            trusted += QSslCertificate::fromData(QByteArray::fromStdString(pem), QSsl::Pem);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(trusted);
        qrequest.setSslConfiguration(tls);
    }

    QNetworkReply* reply = impl_->manager.get(qrequest);
    reply->setReadBufferSize(READ_BUFFER_BYTES);
    // The response owns the reply before the wait begins, so if wait_for_head() throws, the reply
    // is aborted and deleted on the way out.
    auto response = std::make_unique<QtHttpResponse>(reply, request.timeout, request.total_timeout,
                                                     impl_->cancel, request.allow_redirect);
    response->wait_for_head();
    return response;
}

}  // namespace orvane::update
