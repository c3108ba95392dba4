/*
 * Serves the viewer over HTTP on the loopback addresses with Boost.Asio coroutines. Construction
 * binds the listening sockets; Run starts one Accept loop per socket, waits for SIGINT or SIGTERM,
 * arms the idle timer and runs the I/O context on AnswerThreads threads until Stop. Each
 * connection gets its own strand and a Session that reads header-only requests, has Reply check
 * them against the guard and ask the viewer, and writes the result with Send or SendFile. Slow
 * answers run on the FSlow pool. An "/events" stream counts as an open page, and FWatch serialises
 * the page count and the idle timer that ends the server once no page is left.
 */
#include "view/server.h"

// Asio's coroutines use std::exchange without including its header.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tracetext::view {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using boost::system::error_code;
using namespace std::chrono_literals;

namespace {

// Threads that answer requests, and workers for the long answers (statistics and exports).
constexpr int AnswerThreads = 2;
// Size of the FSlow pool, which runs only the paths TViewer::Slow names; other answers run on the
// answer threads.
constexpr int SlowWorkers = 2;
// Long answers running or waiting at most; past that a request is told to come back.
constexpr int MostSlowJobs = 8;
// Connections at once (a browser opens six to a server); past this a new one is closed at once.
constexpr int MostConnections = 256;
// A request's head must arrive, and each step of a reply leave, within these.
constexpr auto ReadTime = 15s;
constexpr auto WriteTime = 15s;
// The pages' event streams carry a comment this often, so that a page gone is noticed.
constexpr auto PageBeat = 10s;
// Both the largest request head accepted and the starting capacity of each connection's read
// buffer.
constexpr std::size_t MostHeadBytes = 8192;
// Size of each piece of an export file read and written by SendFile.
constexpr std::size_t ChunkBytes = 65536;

// The page may run its own script and style only, and fetch from its own server only.
constexpr const char* ContentPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Views the same characters without copying, so the result is only valid while the request that
// owns them lives.
std::string_view View(boost::beast::string_view Text) {
    return {Text.data(), Text.size()};
}

// Completion token that stores a failure in Error instead of throwing it out of the coroutine, so
// each caller tests Error itself.
auto Redirected(error_code& Error) {
    return asio::redirect_error(asio::use_awaitable, Error);
}

// Shared by the string and buffer bodies; a non-empty Download turns the reply into an attachment
// with that quoted file name.
template <class TMessage> void SetHeaders(TMessage& M, const TReply& R) {
    M.set(http::field::server, "tracetext-view");
    M.set(http::field::content_type, R.Type);
    M.set(http::field::cache_control, "no-store");
    M.set("X-Content-Type-Options", "nosniff");
    M.set("X-Frame-Options", "DENY");
    M.set("Referrer-Policy", "no-referrer");
    M.set("Cross-Origin-Resource-Policy", "same-origin");
    M.set("Cross-Origin-Opener-Policy", "same-origin");
    M.set("Content-Security-Policy", ContentPolicy);
    if (!R.Download.empty())
        M.set(http::field::content_disposition, "attachment; filename=\"" + R.Download + "\"");
}

// Removes a reply's file however its sending ends.
struct TRemoveFile {
    std::filesystem::path Path;
    // Errors are ignored here so that the destructor never throws while a coroutine is unwinding;
    // an empty path removes nothing.
    ~TRemoveFile() {
        std::error_code Ignored;
        if (!Path.empty()) std::filesystem::remove(Path, Ignored);
    }
};

} // namespace

// All server state sits behind TServer's pointer, so the Asio headers stay out of server.h.
class TServer::TImpl {
public:
    // FGuard is built from the port that Listen returns, so FIo, FAcceptors and FPort must stay
    // declared above FGuard: members are initialised in declaration order, and Listen uses all
    // three.
    TImpl(TViewer& Viewer, const std::string& Token, const TServerSettings& Settings)
        : FViewer(Viewer), FSettings(Settings), FGuard(Token, Listen(Settings.Port)) {}

    // Uses FPort, so a requested port of 0 shows the port the system actually chose.
    std::string Address() const {
        return "http://127.0.0.1:" + std::to_string(FPort) + "/" + FGuard.Token() + "/";
    }

    std::string Run();

private:
    unsigned Listen(unsigned Port);
    awaitable<void> Accept(tcp::acceptor& Acceptor);
    awaitable<void> Session(beast::tcp_stream Stream);
    awaitable<TReply> Reply(const http::request<http::empty_body>& Request, bool& Events);
    awaitable<bool> Send(beast::tcp_stream& Stream, TReply& R, unsigned Version, bool KeepAlive);
    awaitable<bool> SendFile(beast::tcp_stream& Stream, TReply& R, unsigned Version,
                             bool KeepAlive);
    awaitable<void> Events(beast::tcp_stream& Stream);
    void PageOpened();
    void PageClosed();
    void ArmIdle();
    void Stop(const std::string& Why);

    TViewer& FViewer;
    TServerSettings FSettings;
    // The concurrency hint matches the number of threads that call run in Run.
    asio::io_context FIo{AnswerThreads};
    asio::thread_pool FSlow{SlowWorkers};
    std::vector<tcp::acceptor> FAcceptors;
    unsigned FPort = 0;
    TGuard FGuard;
    // Taken from the start: a Ctrl+C as soon as the address is out still ends the program so.
    asio::signal_set FSignals{FIo, SIGINT, SIGTERM};
    // Incremented on accept or slow-job start and decremented when that connection or job ends;
    // atomic because both answer threads touch them.
    std::atomic<int> FConnections{0}, FSlowJobs{0};
    // The pages connected and the idle timer, on a strand of their own.
    asio::strand<asio::io_context::executor_type> FWatch{asio::make_strand(FIo)};
    // Bound to FWatch, so its waits and cancels never race with PageOpened and PageClosed.
    asio::steady_timer FIdle{FWatch};
    int FPages = 0;
    // Bumped on each arm and each page opened; a wait that completes after a cancel, or belongs to
    // an older arm, sees a different number and does nothing.
    std::uint64_t FIdleGeneration = 0;
    std::mutex FEndLock;
    // Reason the server ended; only the first reason is kept, and Run reads it after every thread
    // has finished.
    std::string FEnd;
};

unsigned TServer::TImpl::Listen(unsigned Port) {
    const auto Open = [&](const asio::ip::address& Address, unsigned short P) {
        tcp::acceptor A(FIo);
        const tcp::endpoint At(Address, P);
        A.open(At.protocol());
        // v6_only keeps the ::1 socket from also claiming IPv4-mapped addresses on the same port.
        if (Address.is_v6()) A.set_option(asio::ip::v6_only(true));
        A.bind(At);
        A.listen(asio::socket_base::max_listen_connections);
        return A;
    };
    try {
        FAcceptors.push_back(
            Open(asio::ip::address_v4::loopback(), static_cast<unsigned short>(Port)));
    } catch (const boost::system::system_error& E) {
        throw std::runtime_error("cannot listen on 127.0.0.1 port " + std::to_string(Port) + " (" +
                                 E.code().message() + ")");
    }
    // With Port 0 this is the port the system picked, and the ::1 socket is then bound to that
    // same number.
    FPort = FAcceptors[0].local_endpoint().port();
    // ::1 on the same port where the system has it; 127.0.0.1 alone otherwise.
    try {
        FAcceptors.push_back(
            Open(asio::ip::address_v6::loopback(), static_cast<unsigned short>(FPort)));
    } catch (const boost::system::system_error&) {
    }
    return FPort;
}

// Work is queued before any thread runs, so run never finds the context without work. run returns
// only after Stop calls FIo.stop(), because the accept loops always keep operations pending.
std::string TServer::TImpl::Run() {
    for (tcp::acceptor& A : FAcceptors)
        asio::co_spawn(FIo, Accept(A), asio::detached);
    FSignals.async_wait([this](const error_code& Error, int) {
        if (!Error) Stop("ended by Ctrl+C");
    });
    asio::post(FWatch, [this] { ArmIdle(); });
    std::vector<std::thread> Threads;
    // Starts at 1 because the calling thread is the last of the AnswerThreads runners: with 2, one
    // extra thread is started.
    for (int I = 1; I < AnswerThreads; ++I)
        Threads.emplace_back([this] { FIo.run(); });
    FIo.run();
    for (std::thread& T : Threads)
        T.join();
    FViewer.Stop();
    // The pool is joined after the I/O threads have ended, so Run does not return while a slow
    // answer is still running.
    FSlow.join();
    const std::lock_guard Lock(FEndLock);
    return FEnd;
}

// Called from the signal handler or the idle timer, possibly on different threads; the lock means
// the first reason wins. FIo.stop() makes every run return, leaving pending coroutines unfinished.
void TServer::TImpl::Stop(const std::string& Why) {
    {
        const std::lock_guard Lock(FEndLock);
        if (FEnd.empty()) FEnd = Why;
    }
    FViewer.Stop();
    FIo.stop();
}

// Runs on FWatch, as do PageOpened and PageClosed's work.
void TServer::TImpl::ArmIdle() {
    // An Idle of 0 never arms the timer, and neither does an open page. For example, with Idle 60
    // the timer starts when the last page closes; a page that opens 30 s later bumps the
    // generation and cancels it, and the handler returns without stopping.
    if (FSettings.Idle.count() == 0 || FPages > 0) return;
    const std::uint64_t Generation = ++FIdleGeneration;
    FIdle.expires_after(FSettings.Idle);
    FIdle.async_wait([this, Generation](const error_code& Error) {
        // A cancel completes the wait with an error, which is tested first; the generation and
        // page checks cover a wait that had already completed when a page opened.
        if (Error || Generation != FIdleGeneration || FPages > 0) return;
        Stop("ended: no page connected for " + std::to_string(FSettings.Idle.count()) + " s");
    });
}

// Posted to FWatch because sessions call this from their own strands, while FPages and FIdle are
// touched only on FWatch.
void TServer::TImpl::PageOpened() {
    asio::post(FWatch, [this] {
        ++FPages;
        ++FIdleGeneration;
        FIdle.cancel();
    });
}

// Rearms only once the count reaches zero, because ArmIdle returns while FPages > 0.
void TServer::TImpl::PageClosed() {
    asio::post(FWatch, [this] {
        --FPages;
        ArmIdle();
    });
}

// Each socket gets a new strand, so one connection's handlers never run at once on both answer
// threads. operation_aborted ends the loop; any other error waits 100 ms and accepts again.
awaitable<void> TServer::TImpl::Accept(tcp::acceptor& Acceptor) {
    asio::steady_timer Pause(FIo);
    for (;;) {
        tcp::socket Socket(asio::make_strand(FIo));
        error_code Error;
        co_await Acceptor.async_accept(Socket, Redirected(Error));
        if (Error == asio::error::operation_aborted) co_return;
        if (Error) {
            // Out of descriptors, say: a moment for the connections to end.
            Pause.expires_after(100ms);
            co_await Pause.async_wait(Redirected(Error));
            continue;
        }
        // The count is taken before it is tested: the 257th connection sees 256, undoes its
        // increment and is closed without a reply.
        if (FConnections.fetch_add(1) >= MostConnections) {
            --FConnections;
            Socket.close(Error);
            continue;
        }
        const auto Executor = Socket.get_executor();
        // The completion handler runs whether Session returns or throws, so every counted
        // connection is uncounted.
        asio::co_spawn(Executor, Session(beast::tcp_stream(std::move(Socket))),
                       [this](std::exception_ptr) { --FConnections; });
    }
}

// The buffer outlives each request, so bytes already read past one head belong to the next
// request's parser. A new parser is needed for every request.
awaitable<void> TServer::TImpl::Session(beast::tcp_stream Stream) {
    beast::flat_buffer Buffer(MostHeadBytes);
    for (;;) {
        http::request_parser<http::empty_body> Parser;
        Parser.header_limit(static_cast<std::uint32_t>(MostHeadBytes));
        // No request may carry a body: one makes the read fail, and the client gets a 400 reply.
        Parser.body_limit(0);
        // The limit is set again for each request, so a kept-alive connection that sends nothing
        // for 15 s is dropped.
        Stream.expires_after(ReadTime);
        error_code Error;
        co_await http::async_read(Stream, Buffer, Parser, Redirected(Error));
        // These are the ordinary ways a connection ends, so they get no reply.
        if (Error == http::error::end_of_stream || Error == beast::error::timeout ||
            Error == asio::error::connection_reset || Error == asio::error::operation_aborted ||
            Error == asio::error::eof)
            break;
        if (Error) {
            TReply Bad = Refusal(400, "not a request this server takes");
            // HTTP/1.1 is used because a request that failed to parse has no version to answer in.
            co_await Send(Stream, Bad, 11, false);
            break;
        }
        const http::request<http::empty_body>& Request = Parser.get();
        bool IsEvents = false;
        TReply R = co_await Reply(Request, IsEvents);
        // An event stream keeps the connection until the page goes, so the session ends
        // afterwards.
        if (IsEvents) {
            co_await Events(Stream);
            break;
        }
        // Only replies below 400 keep the connection open, so every refusal also closes it; a 301
        // keeps it.
        const bool KeepAlive = Request.keep_alive() && R.Status < 400;
        if (!co_await Send(Stream, R, Request.version(), KeepAlive) || !KeepAlive) break;
    }
    error_code Ignored;
    // Closes only the sending side, so the client sees the end of the last reply.
    Stream.socket().shutdown(tcp::socket::shutdown_send, Ignored);
}

// Checks run in this order: method, Host, Origin and Sec-Fetch-Site (each only when present), then
// the token path. The first failure is the reply.
awaitable<TReply> TServer::TImpl::Reply(const http::request<http::empty_body>& Request,
                                        bool& IsEvents) {
    if (Request.method() != http::verb::get) co_return Refusal(405, "only GET");
    const auto Field = [&](auto Name) {
        const auto F = Request.find(Name);
        return F == Request.end() ? std::optional<std::string_view>()
                                  : std::optional<std::string_view>(View(F->value()));
    };
    const auto Host = Field(http::field::host);
    if (!Host || !FGuard.AllowedHost(*Host)) co_return Refusal(403, "not this server's address");
    if (const auto Origin = Field(http::field::origin); Origin && !FGuard.AllowedOrigin(*Origin))
        co_return Refusal(403, "not this server's page");
    if (const auto Site = Field("Sec-Fetch-Site"); Site && !TGuard::AllowedFetchSite(*Site))
        co_return Refusal(403, "not this server's page");
    const std::string_view Target = View(Request.target());
    const auto Path = FGuard.PathAfterToken(Target);
    if (!Path) co_return Refusal(403, "no such page");
    // The query is taken raw from the target, after the first '?', and handed to the viewer
    // undecoded.
    const std::size_t Question = Target.find('?');
    const std::string_view Query =
        Question == std::string_view::npos ? std::string_view() : Target.substr(Question + 1);
    // A request for the token alone is sent a 301 to the same token followed by '/'.
    if (Path->empty()) {
        TReply R = Refusal(301, "moved");
        R.Location = "/" + FGuard.Token() + "/";
        co_return R;
    }
    // Only "/events" with no query opens a stream; with any query it gets 400.
    if (*Path == "/events") {
        IsEvents = Query.empty();
        if (IsEvents) co_return TReply();
        co_return Refusal(400, "events take no query");
    }
    // Copies the path and query, because *Path and Query point into the request. Errors become
    // replies: memory exhaustion gives 503 and any other std::exception gives 500 with its
    // message.
    const auto Answer = [this, P = std::string(*Path), Q = std::string(Query)]() {
        try {
            return FViewer.Answer(P, Q);
        } catch (const std::bad_alloc&) {
            return Refusal(503, "not enough memory");
        } catch (const std::exception& E) {
            return Refusal(500, E.what());
        }
    };
    // Fast answers run right here, on the connection's strand.
    if (!TViewer::Slow(*Path)) co_return Answer();
    // Same pattern as the connection limit: with 8 slow jobs running or waiting, a 9th gets 503
    // immediately.
    if (FSlowJobs.fetch_add(1) >= MostSlowJobs) {
        --FSlowJobs;
        co_return Refusal(503, "busy: try again");
    }
    // The reference capture holds because this coroutine waits for the job; Answer catches
    // std::exception, so FSlowJobs is decremented after each slow job it counts.
    TReply R = co_await asio::co_spawn(
        FSlow, [&]() -> awaitable<TReply> { co_return Answer(); }, asio::use_awaitable);
    --FSlowJobs;
    co_return R;
}

// Hands a reply with a file to SendFile; otherwise moves R.Body into the response, so R cannot be
// sent twice. Returns false on a write error, which ends the session.
awaitable<bool> TServer::TImpl::Send(beast::tcp_stream& Stream, TReply& R, unsigned Version,
                                     bool KeepAlive) {
    if (!R.File.empty()) co_return co_await SendFile(Stream, R, Version, KeepAlive);
    http::response<http::string_body> Response{static_cast<http::status>(R.Status), Version};
    SetHeaders(Response, R);
    if (!R.Location.empty()) Response.set(http::field::location, R.Location);
    Response.body() = std::move(R.Body);
    Response.keep_alive(KeepAlive);
    // Sets Content-Length from the body.
    Response.prepare_payload();
    Stream.expires_after(WriteTime);
    error_code Error;
    co_await http::async_write(Stream, Response, Redirected(Error));
    co_return !Error;
}

// Streams R.File in ChunkBytes pieces under a single Content-Length; TRemoveFile deletes the file
// on every exit path, including write errors and a destroyed coroutine.
awaitable<bool> TServer::TImpl::SendFile(beast::tcp_stream& Stream, TReply& R, unsigned Version,
                                         bool KeepAlive) {
    const TRemoveFile Remove{R.File};
    std::ifstream In(R.File, std::ios::binary);
    std::error_code SizeError;
    std::uint64_t Left = std::filesystem::file_size(R.File, SizeError);
    // A file that cannot be opened or measured gets a 500 reply and the connection is closed.
    if (!In || SizeError) {
        TReply Failed = Refusal(500, "the export cannot be read back");
        co_return co_await Send(Stream, Failed, Version, false);
    }
    http::response<http::buffer_body> Response{http::status::ok, Version};
    SetHeaders(Response, R);
    Response.content_length(Left);
    Response.keep_alive(KeepAlive);
    // With no data and more set, the serializer writes only the head.
    Response.body().data = nullptr;
    Response.body().more = true;
    http::response_serializer<http::buffer_body> Serializer{Response};
    error_code Error;
    Stream.expires_after(WriteTime);
    co_await http::async_write_header(Stream, Serializer, Redirected(Error));
    if (Error) co_return false;
    std::vector<char> Chunk(ChunkBytes);
    do {
        // For example, a 150000-byte file goes out as 65536, 65536 and 18928 bytes, and only the
        // last piece has more false. An empty file runs the loop once with size 0 and more false,
        // which completes the message.
        In.read(Chunk.data(),
                static_cast<std::streamsize>(std::min<std::uint64_t>(Left, ChunkBytes)));
        const auto Got = static_cast<std::size_t>(In.gcount());
        // A file that ends before its measured size can no longer meet the Content-Length already
        // sent, so the connection is dropped.
        if (Got == 0 && Left > 0) co_return false;
        Left -= Got;
        Response.body().data = Got > 0 ? Chunk.data() : nullptr;
        Response.body().size = Got;
        Response.body().more = Left > 0;
        // Each step has its own time: a reader that stops is dropped, a slow one is not.
        Stream.expires_after(WriteTime);
        co_await http::async_write(Stream, Serializer, Redirected(Error));
        // With a buffer body, need_buffer is Beast's normal result once a piece has been written
        // and more is still set.
        if (Error == http::error::need_buffer) Error = {};
        if (Error) co_return false;
    } while (Left > 0);
    co_return true;
}

// The head is written by hand with Connection: close; "retry: 1000" tells the browser's
// EventSource to reconnect after 1000 ms. The page is counted only once the head has gone out.
awaitable<void> TServer::TImpl::Events(beast::tcp_stream& Stream) {
    const std::string Head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                             "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                             "Connection: close\r\n\r\nretry: 1000\n\n";
    error_code Error;
    Stream.expires_after(WriteTime);
    co_await asio::async_write(Stream, asio::buffer(Head), Redirected(Error));
    if (Error) co_return;
    PageOpened();
    // The page's end is the end of its stream: a read that waits for it beside the beats.
    const auto Executor = co_await asio::this_coro::executor;
    // Shared so that the reader coroutine keeps the timer and the flag alive. Both coroutines run
    // on this connection's strand, so Gone needs no lock.
    auto Beat = std::make_shared<asio::steady_timer>(Executor);
    auto Gone = std::make_shared<bool>(false);
    tcp::socket& Socket = Stream.socket();
    asio::co_spawn(
        Executor,
        [&Socket, Beat, Gone]() -> awaitable<void> {
            char Byte[256];
            error_code E;
            // Bytes the page sends are discarded; only the end of the connection matters, and it
            // sets Gone and wakes the beat loop.
            while (!E)
                co_await Socket.async_read_some(asio::buffer(Byte), Redirected(E));
            *Gone = true;
            Beat->cancel();
        },
        asio::detached);
    while (!*Gone) {
        Beat->expires_after(PageBeat);
        co_await Beat->async_wait(Redirected(Error));
        if (*Gone) break;
        Stream.expires_after(WriteTime);
        // A line beginning with ':' is a comment that EventSource ignores; a failed write means
        // the page has gone.
        co_await asio::async_write(Stream, asio::buffer(": beat\n\n", 8), Redirected(Error));
        if (Error) break;
    }
    PageClosed();
    Stream.socket().close(Error);
    // The reader ends once its socket is closed; it holds the socket, so wait for it.
    while (!*Gone) {
        // Used here only as a sleep: the reader's cancel ends each wait early once it has seen the
        // closed socket.
        Beat->expires_after(WriteTime);
        co_await Beat->async_wait(Redirected(Error));
    }
}

// Constructing the implementation binds the sockets, so errors from Listen surface here.
TServer::TServer(TViewer& Viewer, const std::string& Token, const TServerSettings& Settings)
    : FImpl(std::make_unique<TImpl>(Viewer, Token, Settings)) {}
TServer::~TServer() = default;
std::string TServer::Address() const {
    return FImpl->Address();
}
std::string TServer::Run() {
    return FImpl->Run();
}

} // namespace tracetext::view
