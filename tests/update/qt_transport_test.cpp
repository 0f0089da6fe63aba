/*
 * Runs the Qt client against a manifest file and against local servers that stay silent, trickle
 * or are gone, and checks which TransportFailure comes out. The last tests run work through
 * BackgroundTasks, to see that cancelling interrupts a waiting transfer and that a task's
 * exception is contained. The servers belong to the test's own thread, so their slots run only
 * while that thread processes events.
 */
#include "update/qt_transport.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <future>

#include "installer_fixtures.h"
#include "test_config.h"
#include "update/background.h"
#include "update/checker.h"

namespace fs = std::filesystem;

namespace orvane::update {
namespace {

// A server that accepts connections and never says a word.
class SilentServer {
  public:
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    SilentServer() { EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0)); }
    int port() const { return server_.serverPort(); }

  private:
    QTcpServer server_;
};

TEST(QtTransport, ReadsAFileManifest) {
    QTemporaryDir temp;
    const fs::path file = testing::temp_path(temp) / "version.json";
    testing::write_text(file, R"({"version": "7.1.0", "notes": "From a file"})");
    // The full encoding turns characters such as spaces in the temporary path into percent
    // escapes, so the URL survives as plain text.
    const std::string url = QUrl::fromLocalFile(QString::fromStdString(file.string()))
                                .toString(QUrl::FullyEncoded)
                                .toStdString();
    QtHttpTransport transport;
    const auto info = fetch_latest(transport, testing::test_config(), url);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "7.1.0");
    EXPECT_EQ(info->notes, "From a file");

    // A missing file gives no value, just as an unreachable server does.
    EXPECT_FALSE(fetch_latest(transport, testing::test_config(), url + ".missing"));
}

TEST(QtTransport, SilentServerTimesOut) {
    SilentServer server;
    QtHttpTransport transport;
    try {
        // The system completes the TCP connection, but the TLS handshake is never answered, so
        // only the 300 ms limit can end this call.
        transport.open(
            HttpRequest{.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x",
                        .user_agent = "test",
                        .timeout = std::chrono::milliseconds(300)});
        ADD_FAILURE() << "expected a time-out";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.failure(), TransportFailure::Timeout) << e.what();
    }
}

// Answers at once, then sends its body one byte every 50 ms, for two seconds.
class TricklingServer {
  public:
    TricklingServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            // The header promises 100000 bytes and at most 40 follow, so the client can never see
            // a complete body.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            // The timer is a child of the socket, and the socket belongs to the server, so
            // destroying the server ends both.
            auto* timer = new QTimer(socket);
            // The counter lives inside the lambda, one for each connection. Ticks 1 to 40 send a
            // byte; tick 41 stops the timer.
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent = 0]() mutable {
                if (++sent > 40)
                    return timer->stop();
                socket->write("x");
            });
            timer->start(50);
        });
    }
    int port() const { return server_.serverPort(); }

  private:
    QTcpServer server_;
};

// A byte every 50 ms keeps each gap far below the 1000 ms time-out, so only the 500 ms total can
// stop the transfer early, after about 10 bytes. Without the total limit all 40 would arrive,
// which the bound of 20 rules out.
TEST(QtTransport, TotalTimeOutStopsATricklingTransfer) {
    TricklingServer server;
    QtHttpTransport transport;
    std::size_t received = 0;
    try {
        auto response = transport.open(
            HttpRequest{.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/",
                        .user_agent = "test",
                        .timeout = std::chrono::milliseconds(1000),
                        .total_timeout = std::chrono::milliseconds(500)});
        char buffer[16];
        while (std::size_t n = response->read(buffer, sizeof buffer))
            received += n;
        ADD_FAILURE() << "expected a time-out";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.failure(), TransportFailure::Timeout) << e.what();
    }
    // Stopped by the total time-out, not by the silence after the last byte.
    EXPECT_LT(received, 20u);
}

TEST(QtTransport, UnreachablePortFailsAsANetworkError) {
    int port = 0;
    {
        // Listening and closing again yields a port that was free a moment ago and now has no
        // listener, so the connection is refused. The long time-out below keeps a refusal from
        // being mistaken for a Timeout.
        SilentServer closed;
        port = closed.port();
    }
    QtHttpTransport transport;
    try {
        transport.open(HttpRequest{.url = "https://127.0.0.1:" + std::to_string(port) + "/x",
                                   .user_agent = "test",
                                   .timeout = std::chrono::milliseconds(10000)});
        ADD_FAILURE() << "expected a failure";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.failure(), TransportFailure::Network) << e.what();
    }
}

// Closing the window must not wait for a check that hangs: cancelling wakes
// the transfer at once, long before its 30-second time-out.
TEST(BackgroundTasks, CancelWakesAWaitingTransfer) {
    SilentServer server;
    // Built here because the server belongs to this thread; the task gets only the finished text.
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
    std::promise<void> waiting;
    // -1 means that no TransportError was caught. It is atomic because the task's thread writes
    // it.
    std::atomic<int> failure{-1};
    {
        // The task refers to the variables above, so they are declared outside this block and
        // outlive the join at its end.
        BackgroundTasks tasks;
        tasks.start([&](const std::shared_ptr<CancelToken>& cancel) {
            QtHttpTransport transport({}, cancel);
            // Signalled just before open, so the cancel may arrive before or during the transfer;
            // both must end as Cancelled.
            waiting.set_value();
            try {
                transport.open(HttpRequest{
                    .url = url, .user_agent = "test", .timeout = std::chrono::milliseconds(30000)});
            } catch (const TransportError& e) {
                failure = static_cast<int>(e.failure());
            }
        });
        // Without this wait the block could end before the task had begun its work.
        waiting.get_future().wait();
        EXPECT_EQ(tasks.running(), 1u);
    }  // cancels and joins
    EXPECT_EQ(failure.load(), static_cast<int>(TransportFailure::Cancelled));
}

TEST(BackgroundTasks, EscapingExceptionsDoNotEndTheProgram) {
    BackgroundTasks tasks;
    // An exception that leaves a thread's function ends the whole process, so reaching the lines
    // below is already part of the proof.
    tasks.start([](const std::shared_ptr<CancelToken>&) { throw std::runtime_error("boom"); });
    tasks.cancel_and_join();
    EXPECT_EQ(tasks.running(), 0u);
}

}  // namespace
}  // namespace orvane::update
