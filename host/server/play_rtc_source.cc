#include "host/server/play_rtc_source.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <type_traits>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {

constexpr auto kHandshakeTime = std::chrono::seconds(30);
constexpr size_t kMaxRequestHeader = 8 * 1024;
constexpr char kHelloProtocol[] = "hello-protocol";
constexpr char kHelloProtocolResponse[] = "hello-protocol-response";

template <class Next>
constexpr bool kIsTls = !std::is_same_v<Next, beast::tcp_stream>;

// A read buffer grown by a large message is given back once the message is
// taken, so that an idle connection holds no more than this.
constexpr size_t kKeptReadBuffer = 4 * 1024;

// A message's command is its text up to the first zero byte, as the command
// text always was. Only that text is copied, into a string of its own size:
// a tail after the zero byte is not kept with it.
std::string CommandText(net::const_buffer message) {
    const char* begin = static_cast<const char*>(message.data());
    return std::string(begin, std::find(begin, begin + message.size(), '\0'));
}

// What a text waiting in a queue holds of memory: its buffer, whatever part
// of it the text fills, and its entry.
size_t QueuedCost(const std::string& text) {
    constexpr size_t kEntry = sizeof(std::string) + 32;  // and the allocator's share
    return text.capacity() + kEntry;
}

}  // namespace

template <class Next>
void CPlayRtcSource<Next>::Run() {
    beast::get_lowest_layer(ws_).expires_after(kHandshakeTime);
    if constexpr (kIsTls<Next>) {
        ws_.next_layer().async_handshake(
            net::ssl::stream_base::server,
            [self = this->shared_from_this()](beast::error_code error) { self->OnTls(error); });
    } else {
        ReadRequest();
    }
}

template <class Next>
void CPlayRtcSource<Next>::OnTls(beast::error_code error) {
    if (error) {
        return Shutdown();
    }
    ReadRequest();
}

template <class Next>
void CPlayRtcSource<Next>::ReadRequest() {
    parser_.emplace();
    parser_->header_limit(kMaxRequestHeader);
    http::async_read(ws_.next_layer(), buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code error, size_t) {
                         self->OnRequest(error);
                     });
}

template <class Next>
void CPlayRtcSource<Next>::OnRequest(beast::error_code error) {
    if (error) {
        return Shutdown();
    }
    const Request& request = parser_->get();
    const std::string origin(request[http::field::origin]);
    if (origin == kDeniedOrigin) {
        const auto peer = beast::get_lowest_layer(ws_).socket().remote_endpoint(error);
        std::printf("INFO: rejected connection from %s, with Host: %s and Origin: %s\n",
                    peer.address().to_string().c_str(),
                    std::string(request[http::field::host]).c_str(), origin.c_str());
        std::fflush(stdout);
        return Refuse(http::status::forbidden);
    }
    const bool hello = request[http::field::sec_websocket_protocol] == kHelloProtocol;
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator([hello](websocket::response_type& response) {
        response.set(http::field::server, "lumoplayer");
        if (hello) {
            response.set(http::field::sec_websocket_protocol, kHelloProtocolResponse);
        }
    }));
    ws_.read_message_max(kMaxMessage);
    // Not an upgrade request: answered "400 Bad Request" by the accept.
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
        self->OnAccept(error);
    });
}

template <class Next>
void CPlayRtcSource<Next>::Refuse(http::status status) {
    refusal_ = std::make_shared<http::response<http::string_body>>(status, 11);
    refusal_->set(http::field::server, "lumoplayer");
    refusal_->set(http::field::connection, "close");
    refusal_->prepare_payload();
    http::async_write(
        ws_.next_layer(), *refusal_,
        [self = this->shared_from_this()](beast::error_code, size_t) { self->Shutdown(); });
}

template <class Next>
void CPlayRtcSource<Next>::OnAccept(beast::error_code error) {
    if (error) {
        return Shutdown();
    }
    ws_.text(true);
    std::weak_ptr<CPlayRtcSource> weak = this->shared_from_this();
    std::shared_ptr<PushRoute> route = settings_.route;
    commands_ = PageCommands::Create(
        settings_.pool,
        CommandSession::Create(settings_.dialog, CommandSession::Kind::kWebSocket,
                               [weak, route](std::string_view text) {
                                   route->Post([weak, push = std::string(text)]() mutable {
                                       if (auto self = weak.lock()) {
                                           self->Enqueue(std::move(push));
                                       }
                                   });
                               }));
    // The upgrade request is answered: what it held (its header, and the
    // read buffer it grew) goes for the life of the connection.
    parser_.reset();
    ReleaseReadBuffer();
    ReadNext();
}

template <class Next>
CPlayRtcSource<Next>::~CPlayRtcSource() {
    ReleaseQueue();
}

template <class Next>
void CPlayRtcSource<Next>::ReadNext() {
    if (closed_ || reading_ || read_ahead_bytes_ >= kReadAhead || queued_bytes_ > kReadingBound) {
        return;
    }
    reading_ = true;
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code error, size_t) {
        self->OnRead(error);
    });
}

template <class Next>
void CPlayRtcSource<Next>::OnRead(beast::error_code error) {
    reading_ = false;
    if (error || closed_) {
        return OnClosed();  // closed meanwhile: a failed write, for one
    }
    std::string message = CommandText(buffer_.data());
    ReleaseReadBuffer();
    if (!message.empty()) {  // else there is nothing to run
        read_ahead_bytes_ += QueuedCost(message);
        read_ahead_.push_back(std::move(message));
        ExecuteNext();
    }
    ReadNext();
}

template <class Next>
void CPlayRtcSource<Next>::ReleaseReadBuffer() {
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > kKeptReadBuffer) {
        buffer_.shrink_to_fit();
    }
}

template <class Next>
void CPlayRtcSource<Next>::ExecuteNext() {
    if (closed_ || executing_ || read_ahead_.empty() || queued_bytes_ > kReadingBound) {
        return;
    }
    if (PeerGone()) {
        return OnClosed();
    }
    std::string message = std::move(read_ahead_.front());
    read_ahead_.pop_front();
    read_ahead_bytes_ -= QueuedCost(message);
    executing_ = true;
    commands_->Submit(std::move(message), [self = this->shared_from_this(),
                                           home = ws_.get_executor()](std::string reply) {
        net::post(home, [self, reply = std::move(reply)]() mutable {
            self->OnExecuted(std::move(reply));
        });
    });
}

template <class Next>
bool CPlayRtcSource<Next>::PeerGone() {
    pollfd end{beast::get_lowest_layer(ws_).socket().native_handle(), POLLRDHUP, 0};
    return ::poll(&end, 1, 0) == 1 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

template <class Next>
void CPlayRtcSource<Next>::OnExecuted(std::string reply) {
    executing_ = false;
    if (!reply.empty()) {
        Enqueue(std::move(reply));
    }
    ExecuteNext();
    ReadNext();
}

template <class Next>
void CPlayRtcSource<Next>::Enqueue(std::string text) {
    if (closed_ || !commands_) {
        return;
    }
    const size_t cost = QueuedCost(text);
    if (queued_bytes_ + cost > kMaxQueued || !settings_.connections->MakeRoom(this, cost)) {
        return Cut();
    }
    queued_bytes_ += cost;
    settings_.connections->Queued(cost);
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) {
        Write();
    }
}

template <class Next>
void CPlayRtcSource<Next>::Cut() {
    std::printf("lumoplayer: a page that does not read its replies is disconnected\n");
    std::fflush(stdout);
    Shutdown();
    OnClosed();
}

template <class Next>
void CPlayRtcSource<Next>::Write() {
    ws_.async_write(net::buffer(queue_.front()),
                    [self = this->shared_from_this()](beast::error_code error, size_t) {
                        self->OnWrite(error);
                    });
}

template <class Next>
void CPlayRtcSource<Next>::OnWrite(beast::error_code error) {
    if (error) {
        return OnClosed();
    }
    if (closed_ || queue_.empty()) {
        return;
    }
    const size_t cost = QueuedCost(queue_.front());
    queued_bytes_ -= cost;
    settings_.connections->Released(cost);
    queue_.pop_front();
    if (!queue_.empty()) {
        Write();
    }
    ExecuteNext();
    ReadNext();
}

template <class Next>
void CPlayRtcSource<Next>::ReleaseQueue() {
    settings_.connections->Released(queued_bytes_);
    queued_bytes_ = 0;
    if (queue_.size() > 1) {
        queue_.resize(1);  // the front stays until its write ends
    }
}

template <class Next>
void CPlayRtcSource<Next>::Shutdown() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
}

// The page has gone: the commands it sent that have not started are
// dropped, its items are closed and its pushes end with the session, after
// the command in flight, if any.
template <class Next>
void CPlayRtcSource<Next>::OnClosed() {
    if (closed_) {
        return;
    }
    closed_ = true;
    Shutdown();  // a write in flight ends with an error; its text stays queued until then
    ReleaseQueue();
    read_ahead_.clear();
    read_ahead_bytes_ = 0;
    if (commands_) {
        commands_->Close();
    }
}

template class CPlayRtcSource<beast::tcp_stream>;
template class CPlayRtcSource<beast::ssl_stream<beast::tcp_stream>>;
