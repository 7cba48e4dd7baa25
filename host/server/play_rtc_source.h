// One WebSocket connection of the command server (CPlayRtcSource), over a
// plain or a TLS stream: the handshakes with their checks, then one command
// a message, run through the page's CommandSession, with its reply sent back
// on the same connection. Replies and the item's pushes go through one write
// queue, so that frames never interleave; the session is closed (its items
// closed, its pushes ended) and freed when the connection closes.
//
// A message is read only once the command before it has answered, and only
// while the replies and pushes waiting for the page stay within a small
// bound: a page that does not read its replies is not read either, and
// what it sends waits in the system's buffers.
//
// Threading: the connection runs on the server's thread; the commands and
// the session's close run on the connection's strand of the command pool,
// one after another; pushes from other threads are posted to the server's
// thread through a PushRoute, which the server closes before it goes.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/command/command_session.h"
#include "host/server/command_pool.h"

class ClumoplayerDlg;

// The way from the UI thread's pushes to the server's thread.
class PushRoute {
public:
    explicit PushRoute(boost::asio::io_context::executor_type executor) : executor_(executor) {}

    // Runs task on the server's thread, unless the route is closed.
    template <class Task>
    void Post(Task&& task) {
        std::lock_guard<std::mutex> hold(lock_);
        if (executor_) {
            boost::asio::post(*executor_, std::forward<Task>(task));
        }
    }
    void CloseRoute() {
        std::lock_guard<std::mutex> hold(lock_);
        executor_.reset();
    }

private:
    std::mutex lock_;
    std::optional<boost::asio::io_context::executor_type> executor_;
};

// What every connection of a server shares.
struct RtcSettings {
    ClumoplayerDlg* dialog = nullptr;
    std::shared_ptr<PushRoute> route;
    CommandPool* pool = nullptr;
};

class RtcConnection {
public:
    // A message of more bytes closes the connection (close code 1009).
    static constexpr size_t kMaxMessage = 64 * 1024;
    // While more bytes of replies and pushes wait for the page, no further
    // message of it is read.
    static constexpr size_t kReadingBound = 64 * 1024;
    // Pushes waiting for a page that does not read: past this the connection
    // is closed.
    static constexpr size_t kMaxQueued = 16 * 1024 * 1024;
    // The page whose connections are refused.
    static constexpr char kDeniedOrigin[] = "http://denied-origin.test";

    virtual ~RtcConnection() = default;
    // Starts the handshakes.
    virtual void Run() = 0;
    // Closes the connection at once.
    virtual void Shutdown() = 0;
};

// Next is boost::beast::tcp_stream or boost::beast::ssl_stream<tcp_stream>.
template <class Next>
class CPlayRtcSource final : public RtcConnection,
                             public std::enable_shared_from_this<CPlayRtcSource<Next>> {
public:
    template <class... Args>
    explicit CPlayRtcSource(RtcSettings settings, Args&&... next)
        : settings_(std::move(settings)),
          strand_(settings_.pool->NewStrand()),
          ws_(std::forward<Args>(next)...) {}

    void Run() override;
    void Shutdown() override;

private:
    using Request = boost::beast::http::request<boost::beast::http::empty_body>;

    void OnTls(boost::beast::error_code error);
    void ReadRequest();
    void OnRequest(boost::beast::error_code error);
    void Refuse(boost::beast::http::status status);
    void OnAccept(boost::beast::error_code error);
    // Reads the next message unless a command runs, the page has too much
    // to read, or the connection has closed.
    void ReadNext();
    void OnRead(boost::beast::error_code error);
    void OnExecuted(std::string reply);
    void Enqueue(std::string text);
    void Write();
    void OnWrite(boost::beast::error_code error);
    void OnClosed();

    RtcSettings settings_;
    CommandPool::Strand strand_;
    boost::beast::websocket::stream<Next> ws_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
    std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> refusal_;
    std::shared_ptr<CommandSession> session_;
    std::deque<std::string> queue_;  // the front is being written
    size_t queued_bytes_ = 0;
    bool reading_ = false;    // a read is pending
    bool executing_ = false;  // a command runs on the strand
    bool closed_ = false;
};

using PlainRtcSource = CPlayRtcSource<boost::beast::tcp_stream>;
using TlsRtcSource = CPlayRtcSource<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
extern template class CPlayRtcSource<boost::beast::tcp_stream>;
extern template class CPlayRtcSource<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
