// One WebSocket connection of the command server (CPlayRtcSource), over a
// plain or a TLS stream: the handshakes with their checks, then one command
// a message, run through the page's CommandSession, with its reply sent back
// on the same connection. Replies and the item's pushes go through one write
// queue, so that frames never interleave; the session is closed (its items
// closed, its pushes ended) and freed when the connection closes.
//
// Messages are read a little ahead of the command that runs, so that a
// page's close is seen while its commands wait: the commands it sent that
// have not started are then dropped. Only a message's command text (up to
// its first zero byte) is kept, and it counts against that bound at what it
// holds, its entry too; one without command text (empty, or a zero byte
// first) is dropped at once, so that a flood of them holds nothing. The read
// buffer that a large message or the upgrade request grew is given back
// after it, and so is the request once the connection is accepted.
// Reading stops while the replies and pushes waiting for the page pass a
// small bound: a page that does not read its replies is not read either,
// and what it sends waits in the system's buffers (a page that has closed
// its end is seen there too, before the next command starts). A page whose
// queue grows past kMaxQueued, or past its share of what all pages may hold
// queued (RtcConnections), is cut.
//
// Threading: the connection runs on the server's thread; the commands and
// the session's close run on the command pool (PageCommands); pushes from
// other threads are posted to the server's thread through a PushRoute,
// which the server closes before it goes.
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
#include "host/server/page_commands.h"
#include "host/server/rtc_connections.h"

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
    RtcConnections* connections = nullptr;
};

// Next is boost::beast::tcp_stream or boost::beast::ssl_stream<tcp_stream>.
template <class Next>
class CPlayRtcSource final : public RtcConnection,
                             public std::enable_shared_from_this<CPlayRtcSource<Next>> {
public:
    template <class... Args>
    explicit CPlayRtcSource(RtcSettings settings, Args&&... next)
        : settings_(std::move(settings)), ws_(std::forward<Args>(next)...) {}
    ~CPlayRtcSource() override;

    void Run() override;
    void Shutdown() override;
    size_t QueuedBytes() const override { return queued_bytes_; }
    void Cut() override;

private:
    using Request = boost::beast::http::request<boost::beast::http::empty_body>;

    void OnTls(boost::beast::error_code error);
    void ReadRequest();
    void OnRequest(boost::beast::error_code error);
    void Refuse(boost::beast::http::status status);
    void OnAccept(boost::beast::error_code error);
    // Reads the next message unless enough are read ahead, the page has
    // too much to read, or the connection has closed.
    void ReadNext();
    void OnRead(boost::beast::error_code error);
    // Empties the read buffer, and gives it back when a large read grew it.
    void ReleaseReadBuffer();
    // Runs the next message read unless a command runs or the page has too
    // much to read.
    void ExecuteNext();
    // The page has closed its end of the connection.
    bool PeerGone();
    void OnExecuted(std::string reply);
    void Enqueue(std::string text);
    void Write();
    void OnWrite(boost::beast::error_code error);
    void OnClosed();
    // Lets go of what waits to be written, but the frame being written.
    void ReleaseQueue();

    RtcSettings settings_;
    boost::beast::websocket::stream<Next> ws_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
    std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> refusal_;
    std::shared_ptr<PageCommands> commands_;
    std::deque<std::string> read_ahead_;  // messages whose commands have not started
    size_t read_ahead_bytes_ = 0;
    std::deque<std::string> queue_;  // the front is being written
    size_t queued_bytes_ = 0;        // queue_ with the cost of each entry
    bool reading_ = false;           // a read is pending
    bool executing_ = false;         // a command of the page runs
    bool closed_ = false;
};

using PlainRtcSource = CPlayRtcSource<boost::beast::tcp_stream>;
using TlsRtcSource = CPlayRtcSource<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
extern template class CPlayRtcSource<boost::beast::tcp_stream>;
extern template class CPlayRtcSource<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
