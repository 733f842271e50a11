#include "http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <unordered_map>

namespace korva::lab {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Drops the first `n` bytes of `buffers`.
void consume(std::vector<asio::const_buffer>& buffers, std::size_t n) {
    auto first = buffers.begin();
    while (first != buffers.end() && n >= first->size()) n -= (first++)->size();
    buffers.erase(buffers.begin(), first);
    if (!buffers.empty()) buffers.front() += n;
}

std::string chunk(std::string_view piece) {
    char size[20];
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    std::string out(size, static_cast<std::size_t>(n));
    out += piece;
    out += "\r\n";
    return out;
}

}  // namespace

std::optional<std::string> HttpRequest::param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const auto eq = pair.find('=');
        if (decode(pair.substr(0, eq)) != name) continue;
        return eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

HttpResponse HttpResponse::text(unsigned status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

bool hostAllowed(std::string_view host, const std::vector<std::string>& names) {
    if (host.starts_with('[')) return host.find(']') != std::string_view::npos;  // IPv6 literal
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos)
        host = host.substr(0, colon);
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty()) return false;
    error_code ec;
    asio::ip::make_address_v4(std::string(host), ec);
    if (!ec) return true;  // a rebinding needs a name; an address cannot be re-pointed
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return sameName(name, host); });
}

class Session;

struct HttpServer::Impl {
    struct Route {
        Handler handler;
        bool blocking = false;
    };
    // The streams of one path and the ticks that feed them. Many streams
    // take turns in groups (of about kGroupSize), one group a tick, each
    // group once per `coalesce`: a page waits no longer than with a timer of
    // its own, and the pages' writes, and their readers' work, are spread
    // over the time instead of all at once. A few streams are one group, so
    // that a quiet server wakes no more often than it must.
    static constexpr std::size_t kGroupSize = 128, kMaxGroups = 4;
    struct StreamRoute {
        StreamSource source;
        std::vector<Session*> live;  // its open streams
        // Streams moved to another place in `live` (and so perhaps to a group
        // already fed) while the ticks run: each is fed at the next tick.
        std::vector<std::weak_ptr<Session>> moved;
        std::unique_ptr<asio::steady_timer> tick;
        // Set by the first news after a rest, cleared when the ticks rest
        // again: news while they run costs its source no more than this flag.
        std::atomic<bool> armed{false};
        // On the I/O thread: whether ticks run, and how many in a row found
        // no news (a full round of them ends the ticking).
        bool ticking = false;
        std::size_t round = 0, quiet = 0;
        std::size_t groups = 1;  // as many as the streams had at the round's start
    };
    explicit Impl(HttpLimits l, std::size_t workers) : limits(std::move(l)), pool(workers) {}
    // The ticks' timers go before the I/O context they belong to.
    ~Impl() {
        for (auto& [path, route] : streams) route->tick.reset();
    }

    // Touched on the I/O thread only; declared before `io` so that sessions
    // freed with the I/O context still find them.
    HttpLimits limits;
    std::map<std::string, Route, std::less<>> routes;
    std::vector<std::pair<std::string, Handler>> under;
    std::map<std::string, std::unique_ptr<StreamRoute>, std::less<>> streams;
    std::unordered_map<std::string, std::size_t> perClient;
    std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions;
    std::uint64_t nextId = 0;
    std::atomic<std::size_t> open{0}, refused{0}, timedOut{0};

    asio::io_context io{1};
    asio::thread_pool pool;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};

    void accept();
    void nextTick(StreamRoute& route);
    void feed(StreamRoute& route, std::size_t group);
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(HttpServer::Impl& server, tcp::socket socket, std::string client, std::uint64_t id)
        : server_(server),
          socket_(std::move(socket)),
          deadline_(server.io),
          keepAlive_(server.io),
          client_(std::move(client)),
          id_(id) {}
    ~Session() {
        leaveStream();
        release();
    }

    void start() { waitForRequest(); }

    // At a cap: a short 503, then the connection is closed.
    void refuse() {
        released_ = true;  // never counted
        HttpResponse r = HttpResponse::text(503, "korva-lab is busy: try again shortly.\n");
        keepOpen_ = false;
        respond(std::move(r));
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        deadline_.cancel();
        keepAlive_.cancel();
        leaveStream();
        stream_.reset();
        release();
    }

    // What the stream's source has made ready goes out now, unless the last
    // write is still under way: then when it is done.
    void pump() {
        if (writing_ || closed_ || !stream_) return;
        pieces_.clear();
        if (!stream_->take(pieces_)) {
            out_ = "0\r\n\r\n";
            keepOpen_ = false;
            return write([self = shared_from_this()] { self->close(); });
        }
        std::erase_if(pieces_, [](const SharedText& piece) { return !piece || piece->empty(); });
        if (pieces_.empty()) return;
        // Each piece is a chunk of its own, written from where it lies: one
        // batch of changes goes to every page without a copy per page.
        static constexpr char kEnd[] = "\r\n";
        sizes_.resize(pieces_.size());
        gather_.clear();
        std::size_t total = 0;
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            auto& size = sizes_[i];
            auto end =
                std::to_chars(size.data(), size.data() + size.size() - 2, pieces_[i]->size(), 16)
                    .ptr;
            *end++ = '\r';
            *end++ = '\n';
            gather_.emplace_back(size.data(), static_cast<std::size_t>(end - size.data()));
            gather_.emplace_back(pieces_[i]->data(), pieces_[i]->size());
            gather_.emplace_back(kEnd, 2);
            total += gather_[gather_.size() - 3].size() + pieces_[i]->size() + 2;
        }
        // A page that keeps up has room in its socket: the batch goes out
        // here, with no handler or deadline to arm per page and tick. What
        // does not fit is written as the page takes it, under the deadline.
        error_code ec;
        const std::size_t sent = socket_.write_some(gather_, ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return close();
        if (sent == total) {
            pieces_.clear();
            return;
        }
        consume(gather_, sent);
        write(gather_, [self = shared_from_this()] { self->pump(); });
    }

  private:
    void release() {
        if (released_) return;
        released_ = true;
        --server_.open;
        if (auto it = server_.perClient.find(client_); it != server_.perClient.end())
            if (--it->second == 0) server_.perClient.erase(it);
        server_.sessions.erase(id_);
    }

    // The connection is cut when `after` passes before the next step.
    void arm(std::chrono::milliseconds after) {
        deadline_.expires_after(after);
        deadline_.async_wait([weak = weak_from_this()](error_code ec) {
            if (ec) return;
            if (auto self = weak.lock()) {
                ++self->server_.timedOut;
                self->close();
            }
        });
    }

    void waitForRequest() {
        if (first_ || buffer_.size() > 0) return readHead();
        arm(server_.limits.idle);
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
            if (ec) return self->close();
            self->readHead();
        });
    }

    void readHead() {
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(server_.limits.maxBody);
        arm(server_.limits.head);
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (ec) return self->readFailed(ec);
                                    if (self->parser_->is_done()) return self->handle();
                                    self->arm(self->server_.limits.body);
                                    http::async_read(self->socket_, self->buffer_, *self->parser_,
                                                     [self](error_code ec2, std::size_t) {
                                                         if (ec2) return self->readFailed(ec2);
                                                         self->handle();
                                                     });
                                });
    }

    void readFailed(error_code ec) {
        if (closed_) return;
        // The network, the deadline or a client that went away: nothing to answer.
        if (ec.category() != http::make_error_code(http::error::end_of_stream).category() ||
            ec == http::error::end_of_stream || ec == http::error::partial_message)
            return close();
        keepOpen_ = false;
        respond(HttpResponse::text(
            ec == http::error::body_limit ? 413 : 400,
            ec == http::error::body_limit ? "Request body too large.\n" : "Bad request.\n"));
    }

    void handle() {
        deadline_.cancel();
        const auto& message = parser_->get();
        keepOpen_ = message.keep_alive();
        head_ = message.method() == http::verb::head;
        if (message.method() != http::verb::get && !head_) {
            auto r = HttpResponse::text(405, "Only GET and HEAD are served.\n");
            r.headers.emplace_back("Allow", "GET, HEAD");
            return respond(std::move(r));
        }
        const auto host = message[http::field::host];
        if (host.empty() && message.version() >= 11) {
            keepOpen_ = false;
            return respond(HttpResponse::text(400, "Bad request: no Host.\n"));
        }
        if (!host.empty() && !server_.limits.hosts.empty() &&
            !hostAllowed(std::string_view(host.data(), host.size()), server_.limits.hosts))
            return respond(HttpResponse::text(
                421, "This server does not answer to that name: add it with --allow-host.\n"));

        HttpRequest request;
        request.method.assign(message.method_string().data(), message.method_string().size());
        const std::string_view target(message.target().data(), message.target().size());
        const auto question = target.find('?');
        request.path = std::string(target.substr(0, question));
        if (question != std::string_view::npos)
            request.query = std::string(target.substr(question + 1));

        if (const auto s = server_.streams.find(request.path); s != server_.streams.end()) {
            // HEAD: the stream's head alone; no page is opened.
            if (head_) {
                out_ = streamHead();
                return write([self = shared_from_this()] { self->finish(); });
            }
            return openStream(*s->second);
        }
        if (const auto r = server_.routes.find(request.path); r != server_.routes.end()) {
            if (!r->second.blocking) return respond(run(r->second.handler, request));
            asio::post(server_.pool, [self = shared_from_this(), handler = r->second.handler,
                                      request = std::move(request)]() mutable {
                auto response = run(handler, request);
                auto& io = self->server_.io;
                asio::post(io, [self = std::move(self), response = std::move(response)]() mutable {
                    if (!self->closed_) self->respond(std::move(response));
                });
            });
            return;
        }
        for (const auto& [prefix, handler] : server_.under)
            if (request.path.starts_with(prefix)) return respond(run(handler, request));
        respond(HttpResponse::text(404, "Not found.\n"));
    }

    static HttpResponse run(const Handler& handler, const HttpRequest& request) {
        try {
            return handler(request);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korva-lab: %s: %s\n", request.path.c_str(), e.what());
            return HttpResponse::text(500, "Internal error.\n");
        }
    }

    std::string head(const HttpResponse& r, bool chunked) const {
        const auto reason = http::obsolete_reason(static_cast<http::status>(r.status));
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " +
                          std::string(reason.data(), reason.size()) + "\r\n";
        for (const auto& [name, value] : server_.limits.headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Type: " + r.type + "\r\n";
        if (r.status == 503)
            out += "Retry-After: " + std::to_string(server_.limits.retryAfterSeconds) + "\r\n";
        for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
        out += chunked ? std::string("Transfer-Encoding: chunked\r\n")
                       : "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        out += keepOpen_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        return out;
    }

    void respond(HttpResponse&& r) {
        const bool chunked = static_cast<bool>(r.next) && !head_;
        out_ = head(r, static_cast<bool>(r.next));
        if (!head_ && !chunked) out_ += r.body;
        next_ = chunked ? std::move(r.next) : nullptr;
        write([self = shared_from_this()] {
            if (self->next_) return self->nextPiece();
            self->finish();
        });
    }

    template <typename Then>
    void write(Then then) {
        write(asio::buffer(out_), std::move(then));
    }

    template <typename Buffers, typename Then>
    void write(const Buffers& buffers, Then then) {
        writing_ = true;
        arm(server_.limits.write);
        asio::async_write(socket_, buffers,
                          [self = shared_from_this(), then](error_code ec, std::size_t) {
                              self->writing_ = false;
                              self->deadline_.cancel();
                              if (ec) return self->close();
                              then();
                          });
    }

    // The next piece is made on a worker; it goes out when the last has.
    void nextPiece() {
        asio::post(server_.pool, [self = shared_from_this()]() mutable {
            std::string piece;
            bool failed = false;
            try {
                piece = self->next_();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "korva-lab: an answer broke off: %s\n", e.what());
                failed = true;
            }
            auto& io = self->server_.io;
            asio::post(io, [self = std::move(self), piece = std::move(piece), failed] {
                if (self->closed_) return;
                if (failed) return self->close();  // cut short: the client sees it unfinished
                const bool last = piece.empty();
                self->out_ = last ? std::string("0\r\n\r\n") : chunk(piece);
                if (last) self->next_ = nullptr;
                self->write([self, last] { last ? self->finish() : self->nextPiece(); });
            });
        });
    }

    void finish() {
        if (!keepOpen_) {
            error_code ec;
            socket_.shutdown(tcp::socket::shutdown_send, ec);
            // Read what the client still sends so that it sees our answer,
            // not a reset; it has a short while to close its side.
            arm(std::chrono::milliseconds(1000));
            return drain();
        }
        first_ = false;
        waitForRequest();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (ec) return self->close();
                                    self->drain();
                                });
    }

    // The head of a stream's answer: chunked, sent as it comes, never cached.
    std::string streamHead() const {
        HttpResponse r;
        r.type = "text/event-stream";
        r.headers.emplace_back("Cache-Control", "no-store");
        return head(r, true);
    }

    void openStream(HttpServer::Impl::StreamRoute& route) {
        stream_ = route.source.open();
        if (!stream_) return respond(HttpResponse::text(503, "Too many open pages.\n"));
        error_code ignored;
        socket_.non_blocking(true, ignored);  // for the direct writes of pump()
        route_ = &route;
        liveIndex_ = route.live.size();
        route.live.push_back(this);
        keepOpen_ = true;
        out_ = streamHead();
        write([self = shared_from_this()] {
            self->watchClient();
            self->keepAliveLater();
            self->pump();
        });
    }

    void leaveStream() {
        if (!route_) return;
        auto& live = route_->live;
        if (liveIndex_ + 1 != live.size()) {
            // The last stream takes this place, and with it this place's
            // group: one that may have had its turn since the last news
            // while the stream's own group had not.
            Session* last = live.back();
            live[liveIndex_] = last;
            last->liveIndex_ = liveIndex_;
            if (route_->ticking) route_->moved.push_back(last->weak_from_this());
        }
        live.pop_back();
        route_ = nullptr;
    }

    // A page sends nothing on its stream: a read ends only when it has gone.
    void watchClient() {
        socket_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (ec) return self->close();
                                    self->watchClient();
                                });
    }

    void keepAliveLater() {
        keepAlive_.expires_after(server_.limits.keepStreamAlive);
        keepAlive_.async_wait([weak = weak_from_this()](error_code ec) {
            auto self = weak.lock();
            if (ec || !self || self->closed_) return;
            if (!self->writing_) {
                self->out_ = chunk(": still here\n\n");
                self->write([self] { self->pump(); });
            }
            self->keepAliveLater();
        });
    }

    HttpServer::Impl& server_;
    tcp::socket socket_;
    asio::steady_timer deadline_;
    asio::steady_timer keepAlive_;
    std::string client_;
    std::uint64_t id_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string out_;
    std::function<std::string()> next_;
    std::unique_ptr<HttpStream> stream_;
    HttpServer::Impl::StreamRoute* route_ = nullptr;
    std::size_t liveIndex_ = 0;       // this stream's place in its route's list
    std::vector<SharedText> pieces_;  // being written: kept until they have gone
    std::vector<std::array<char, 24>> sizes_;
    std::vector<asio::const_buffer> gather_;
    std::array<char, 512> scratch_{};
    bool first_ = true, keepOpen_ = false, head_ = false, writing_ = false, closed_ = false;
    bool released_ = false;
};

void HttpServer::Impl::accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec == asio::error::no_descriptors ||
            ec == boost::system::errc::too_many_files_open_in_system ||
            ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
            // The connection stays queued and every retry fails at once
            // until a descriptor frees: wait a little instead of spinning.
            acceptPause.expires_after(std::chrono::milliseconds(100));
            acceptPause.async_wait([this](error_code waited) {
                if (!waited) accept();
            });
            return;
        }
        if (!ec) {
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            const auto remote = socket.remote_endpoint(ignored);
            std::string client = ignored ? std::string() : remote.address().to_string();
            auto& mine = perClient[client];
            const std::uint64_t id = ++nextId;
            if (open >= limits.maxConnections || mine >= limits.maxPerClient) {
                if (mine == 0) perClient.erase(client);
                ++refused;
                std::make_shared<Session>(*this, std::move(socket), std::move(client), id)
                    ->refuse();
            } else {
                ++mine;
                ++open;
                auto session =
                    std::make_shared<Session>(*this, std::move(socket), std::move(client), id);
                sessions.emplace(id, session);
                session->start();
            }
        }
        accept();
    });
}

HttpServer::HttpServer(HttpLimits limits, std::size_t workers)
    : impl_(std::make_unique<Impl>(std::move(limits), std::max<std::size_t>(1, workers))) {}

HttpServer::~HttpServer() {
    stop();
    impl_->pool.join();
}

void HttpServer::get(const std::string& path, Handler handler, bool blocking) {
    impl_->routes[path] = Impl::Route{std::move(handler), blocking};
}

void HttpServer::getUnder(const std::string& prefix, Handler handler) {
    impl_->under.emplace_back(prefix, std::move(handler));
}

void HttpServer::setHosts(std::vector<std::string> names) {
    impl_->limits.hosts = std::move(names);
}

void HttpServer::Impl::feed(StreamRoute& route, std::size_t group) {
    std::vector<std::shared_ptr<Session>> open;
    open.reserve(route.live.size() / route.groups + 1);
    for (std::size_t i = group; i < route.live.size(); i += route.groups)
        open.push_back(route.live[i]->shared_from_this());
    for (const auto& weak : std::exchange(route.moved, {}))
        if (auto session = weak.lock()) open.push_back(std::move(session));
    for (const auto& session : open) session->pump();
}

void HttpServer::Impl::nextTick(StreamRoute& route) {
    if (route.round % route.groups == 0) {
        route.round = 0;
        route.groups = std::clamp<std::size_t>((route.live.size() + kGroupSize - 1) / kGroupSize, 1,
                                               kMaxGroups);
    }
    route.tick->expires_after(limits.coalesce / route.groups);
    route.tick->async_wait([this, &route](error_code ec) {
        if (ec) return;
        route.quiet = route.source.seal() ? 0 : route.quiet + 1;
        feed(route, route.round++ % route.groups);
        if (route.quiet >= route.groups) {
            // Every group has been fed since the last news: rest until the
            // next. News that came after that seal saw the ticks running
            // and did not announce itself: one more seal finds it.
            route.armed = false;
            if (!route.source.seal()) {
                route.ticking = false;
                return;
            }
            route.armed = true;
            route.quiet = 0;
        }
        nextTick(route);
    });
}

std::function<void()> HttpServer::stream(const std::string& path, StreamSource source) {
    auto& route = impl_->streams[path];
    route = std::make_unique<Impl::StreamRoute>();
    route->source = std::move(source);
    route->tick = std::make_unique<asio::steady_timer>(impl_->io);
    return [impl = impl_.get(), route = route.get()] {
        if (route->armed.exchange(true)) return;
        asio::post(impl->io, [impl, route] {
            if (route->ticking) return;  // the running ticks seal it
            route->ticking = true;
            route->quiet = 0;
            impl->nextTick(*route);
        });
    };
}

int HttpServer::bind(const std::string& address, int port, std::string& why) {
    error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) {
        why = "not an IP address";
        return -1;
    }
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    // SOMAXCONN: a restart's storm of reconnecting pages waits in the queue
    // instead of having its SYNs dropped.
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        why = ec.message();
        error_code ignored;
        acceptor.close(ignored);
        return -1;
    }
    return acceptor.local_endpoint().port();
}

void HttpServer::serve() {
    impl_->accept();
    impl_->io.run();
}

void HttpServer::stop() {
    asio::post(impl_->io, [impl = impl_.get()] {
        error_code ignored;
        impl->acceptor.close(ignored);
        std::vector<std::shared_ptr<Session>> open;
        for (const auto& [id, weak] : impl->sessions)
            if (auto s = weak.lock()) open.push_back(std::move(s));
        for (auto& s : open) s->close();
        impl->io.stop();
    });
}

HttpCounters HttpServer::counters() const {
    return {impl_->open.load(), impl_->refused.load(), impl_->timedOut.load()};
}

}  // namespace korva::lab
