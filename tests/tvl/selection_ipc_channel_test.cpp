/*
 * Exercises selection_ipc_channel, a local stream socket in TEMP that serves one selection program
 * at a time. Each test builds the channel in SetUp, runs its run() loop on a separate thread and
 * talks to it through peer, a plain AF_UNIX client. A message on the wire is a 12-byte header
 * (category, type and payload size) followed by the payload. The tests cover results published
 * while nobody is connected and passed on to the next program, settings read afresh through the
 * constructor's reader on connect, rebinding or releasing the socket file, refusing other users,
 * descriptor exhaustion and failures during construction. Timing-dependent checks poll with
 * eventually() instead of relying on fixed sleeps.
 */
#include "kvx_korvane/tvl/selection_ipc_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;
using namespace std::chrono_literals;

namespace {

// One message as read off the socket: the header's category and type, then exactly as many payload
// bytes as the header's size gives.
struct frame {
    std::int32_t category = 0;
    std::int32_t type = 0;
    std::vector<std::uint8_t> payload;
};

// Builds little-endian bytes whatever the host, low byte first: 3 becomes 03 00 00 00, and -1
// becomes ff ff ff ff.
std::vector<std::uint8_t> int32_bytes(std::initializer_list<std::int32_t> values) {
    std::vector<std::uint8_t> bytes;
    for (auto value : values) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return bytes;
}

// The selection program's end: a plain AF_UNIX stream socket.
class peer {
public:
    explicit peer(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying at most sizeof - 1 bytes leaves the zero-initialised last byte as the
        // terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // The outcome of connect is stored, not asserted, so tests can also expect a refused or
        // unanswered connection.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~peer() { close(); }
    bool connected() const { return m_connected; }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    // Reads n bytes; false on end of stream or when nothing arrives within the timeout.
    bool read_exactly(std::uint8_t* out, std::size_t n, std::chrono::milliseconds timeout) {
        // Loops because read may return fewer bytes than asked for; each poll gets the whole
        // timeout again, so the total wait can exceed it.
        for (std::size_t done = 0; done < n;) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
            const auto got = ::read(m_fd, out + done, n - done);
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    std::optional<frame> read_frame(std::chrono::milliseconds timeout = 5s) {
        std::uint8_t header[12];
        // Header layout: category at offset 0, type at 4, payload size at 8, each four bytes in
        // host order.
        if (!read_exactly(header, sizeof header, timeout)) return std::nullopt;
        frame f;
        std::uint32_t size = 0;
        std::memcpy(&f.category, header, 4);
        std::memcpy(&f.type, header + 4, 4);
        std::memcpy(&size, header + 8, 4);
        f.payload.resize(size);
        // A size of 0 reads nothing more, so an empty payload needs no second read.
        if (size != 0 && !read_exactly(f.payload.data(), size, timeout)) return std::nullopt;
        return f;
    }

    // True when the channel closed the connection (end of stream) within the timeout.
    bool sees_end_of_stream(std::chrono::milliseconds timeout = 5s) {
        pollfd ready{m_fd, POLLIN, 0};
        // Readable then zero bytes read means the channel closed the stream; if data arrives
        // instead, the result is false and one byte is consumed.
        if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
        std::uint8_t byte = 0;
        return ::read(m_fd, &byte, 1) == 0;
    }

    void send_frame(std::int32_t category, std::int32_t type,
                    const std::vector<std::uint8_t>& payload) {
        // The header is copied in host byte order, which matches int32_bytes only on a
        // little-endian host.
        std::vector<std::uint8_t> bytes(12);
        const auto size = static_cast<std::uint32_t>(payload.size());
        std::memcpy(bytes.data(), &category, 4);
        std::memcpy(bytes.data() + 4, &type, 4);
        std::memcpy(bytes.data() + 8, &size, 4);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        // An ASSERT in a void helper only returns from this function; the calling test goes on but
        // is marked as failed.
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// What the settings reader in the fixture returns; tests spot a fresh read by these eight values
// in a payload.
const tvl::access_method_settings stored_settings{1, 1, 900, 1000, 0, -1, -1, 0};

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
    // Returns true as soon as the condition holds, checked every 5 ms, or false once the limit has
    // passed.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class channel_test : public tvl_test::folder_test {
protected:
    void SetUp() override {
        folder_test::SetUp();
        // The reader counts every call and throws while m_fail_reads is positive, which lets tests
        // make a flush fail on purpose.
        m_channel.emplace([this] {
            ++m_reads;
            if (m_fail_reads.load() > 0) {
                --m_fail_reads;
                throw std::runtime_error("settings database busy");
            }
            return stored_settings;
        });
    }
    void TearDown() override {
        // The run thread must be stopped and joined before the channel is destroyed, because it
        // still uses the channel.
        stop();
        m_channel.reset();
        folder_test::TearDown();
    }
    void start() {
        // run() blocks until stop, so it gets a thread of its own.
        m_runner = std::thread([this] { m_channel->run(); });
    }
    void stop() {
        // stop() may already have run inside a test; the checks let TearDown call it again without
        // a second join.
        if (m_channel) m_channel->stop();
        if (m_runner.joinable()) m_runner.join();
    }
    std::string socket_file() const {
        return (m_folder / tvl::selection_ipc_channel::socket_file_name).string();
    }
    // Connects a peer and waits until the channel has adopted it.
    std::unique_ptr<peer> connect_served_peer() {
        auto p = std::make_unique<peer>(socket_file());
        EXPECT_TRUE(p->connected());
        // Returns only after the channel reports a connection, so later publishes go to this peer
        // and not to the queue for the next one.
        EXPECT_TRUE(eventually([&] { return m_channel->is_connected(); }));
        return p;
    }

    // Held in an optional so SetUp can build it and tests can destroy it early.
    std::optional<tvl::selection_ipc_channel> m_channel;
    std::thread m_runner;
    // Atomic because the reader lambda runs on the run thread while the test thread reads the
    // counters.
    std::atomic<int> m_reads{0};
    std::atomic<int> m_fail_reads{0};
};

TEST_F(channel_test, binds_the_socket_file_in_temp) {
    // The socket file exists from construction on, before run() has started.
    EXPECT_TRUE(std::filesystem::exists(socket_file()));
    EXPECT_EQ(m_channel->socket_path().getFullPath(), socket_file());
    EXPECT_FALSE(m_channel->is_connected());
}

TEST_F(channel_test, a_result_published_before_connect_arrives_first_then_the_settings) {
    // Both calls happen before run() starts, while no program is connected.
    m_channel->remember_access_method_settings(
        tvl::access_method_settings{2, 3, -1, -1, -1, 5, 6, 1});
    m_channel->publish(tvl::selection_result::left_click);
    start();
    peer selection(socket_file());
    ASSERT_TRUE(selection.connected());

    const auto first = selection.read_frame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->category, 4);
    EXPECT_EQ(first->type, 0);
    // The queued result comes first, with left_click sent as 3.
    EXPECT_EQ(first->payload, int32_bytes({3}));

    const auto second = selection.read_frame();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->category, 4);
    EXPECT_EQ(second->type, 3);
    // The settings are read afresh on connect, not the remembered ones.
    EXPECT_EQ(second->payload, int32_bytes({1, 1, 900, 1000, 0, -1, -1, 0}));
    // Exactly one reader call, made when the client connected.
    EXPECT_EQ(m_reads.load(), 1);
    EXPECT_TRUE(eventually([&] {
        return log_text().find(
                   "\tselection_ipc_channel: flushed current access method settings "
                   "after client connect\n") != std::string::npos;
    }));
    // The remembered settings stay the latest ones, even though the reader's values were the ones
    // sent.
    EXPECT_EQ(m_channel->latest_access_method_settings(),
              (tvl::access_method_settings{2, 3, -1, -1, -1, 5, 6, 1}));
}

TEST_F(channel_test, without_remembered_settings_nothing_is_flushed) {
    start();
    auto selection = connect_served_peer();
    // Nothing was remembered, so on connect there is no settings frame and no reader call.
    EXPECT_FALSE(selection->read_frame(300ms));
    EXPECT_EQ(m_reads.load(), 0);
}

TEST_F(channel_test, an_empty_gui_location_sends_nothing) {
    start();
    auto selection = connect_served_peer();
    // An empty location sends no frame, so the first frame read has to be the JSON one.
    m_channel->publish_gui_location("");
    const std::string json = R"({"regions":[{"bottom":40.0,"left":10.0,"right":30.0,"top":20.0}]})";
    m_channel->publish_gui_location(json);
    const auto f = selection->read_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 1);
    EXPECT_EQ(std::string(f->payload.begin(), f->payload.end()), json);
}

TEST_F(channel_test, settings_travel_as_eight_little_endian_int32) {
    start();
    auto selection = connect_served_peer();
    m_channel->publish_access_method_settings(tvl::access_method_settings{1, 2, 3, 4, 5, 6, 7, -1});
    const auto f = selection->read_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->category, 4);
    EXPECT_EQ(f->type, 3);
    EXPECT_EQ(f->payload, int32_bytes({1, 2, 3, 4, 5, 6, 7, -1}));
}

TEST_F(channel_test, every_click_kind_is_sent_with_its_number) {
    start();
    auto selection = connect_served_peer();
    // Kinds 0 to 5 are all sent, in order, each with its number as the single int32 payload.
    for (int kind = 0; kind <= 5; ++kind) m_channel->publish(tvl::selection_result{kind});
    for (int kind = 0; kind <= 5; ++kind) {
        const auto f = selection->read_frame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, 0);
        EXPECT_EQ(f->payload, int32_bytes({kind}));
    }
}

TEST_F(channel_test, messages_from_the_selection_program_are_received) {
    start();
    auto selection = connect_served_peer();
    selection->send_frame(4, 2, {1, 2, 3});
    local_socket::MessageRef received;
    ASSERT_TRUE(eventually([&] {
        // Each attempt pops at most one message and hands the returned pointer to the MessageRef;
        // eventually() retries until one arrives.
        received.reset(m_channel->client().popReceivedMessage());
        return static_cast<bool>(received);
    }));
    EXPECT_EQ(received->header->category, 4);
    EXPECT_EQ(received->header->type, 2);
    EXPECT_EQ(received->header->size, 3u);
}

TEST_F(channel_test, a_waiting_reader_wakes_when_a_message_arrives_or_on_stop) {
    start();
    auto selection = connect_served_peer();
    // With nothing sent, the wait gives up empty after its 20 ms.
    EXPECT_FALSE(m_channel->wait_for_received_message(20ms));
    std::thread sender([&] {
        std::this_thread::sleep_for(50ms);
        selection->send_frame(4, 2, {});
    });
    // The frame sent after 50 ms has to wake this wait long before its 10 s run out.
    const auto received = m_channel->wait_for_received_message(10s);
    sender.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->header->type, 2);

    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        m_channel->stop();
    });
    const auto start_time = std::chrono::steady_clock::now();
    // Nothing more arrives, so only stop() can end this 60 s wait; the 30 s bound tells the two
    // apart.
    EXPECT_FALSE(m_channel->wait_for_received_message(60s));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start_time, 30s) << "stop() must end the wait";
}

TEST_F(channel_test, release_and_rebind) {
    start();
    auto selection = connect_served_peer();
    // Releasing closes the current connection and removes the file, so a new connect fails until
    // the rebind.
    m_channel->release_socket_file();
    EXPECT_FALSE(std::filesystem::exists(socket_file()));
    EXPECT_TRUE(selection->sees_end_of_stream());
    EXPECT_FALSE(peer(socket_file()).connected());
    EXPECT_NE(log_text().find("\tselection_ipc_channel: released socket file\n"),
              std::string::npos);

    // rebind_now recreates the file before it returns, as the check on the next line needs.
    m_channel->rebind_now();
    EXPECT_TRUE(std::filesystem::exists(socket_file()));
    EXPECT_NE(log_text().find("\tselection_ipc_channel: re-bound socket file (synchronous)\n"),
              std::string::npos);
    auto again = connect_served_peer();
    m_channel->publish(tvl::selection_result::right_click);
    const auto f = again->read_frame();
    ASSERT_TRUE(f);
    // right_click travels as 5.
    EXPECT_EQ(f->payload, int32_bytes({5}));
}

TEST_F(channel_test, rebind_forms_the_path_anew_from_temp) {
    start();
    // A TEMP folder removed while dravel runs comes back on the next rebind.
    std::filesystem::remove_all(m_folder / tvl::selection_ipc_channel::socket_file_name);
    const auto nested = m_folder / "gone" / "temp";
    m_env.set("TEMP", nested.string());
    // The rebind reads TEMP again and creates the missing folders on the way to the socket.
    m_channel->rebind_now();
    const auto moved = nested / tvl::selection_ipc_channel::socket_file_name;
    EXPECT_TRUE(std::filesystem::is_socket(moved));
    EXPECT_EQ(m_channel->socket_path().getFullPath(), moved.string());

    std::filesystem::remove_all(m_folder / "gone");
    // Both folders are gone again, and this second rebind has to recreate them.
    m_channel->rebind_now();
    ASSERT_TRUE(std::filesystem::is_socket(moved));
    peer selection(moved.string());
    ASSERT_TRUE(selection.connected());
    ASSERT_TRUE(eventually([&] { return m_channel->is_connected(); }));
    m_channel->publish(tvl::selection_result::left_click);
    ASSERT_TRUE(selection.read_frame());
}

TEST_F(channel_test, rebind_without_temp_reports_the_path_error_and_listens_again_later) {
    start();
    m_env.unset("TEMP");
    // With TEMP unset the rebind logs the error and leaves no socket file, but run() keeps going.
    m_channel->rebind_now();
    EXPECT_FALSE(std::filesystem::exists(socket_file()));
    EXPECT_NE(log_text().find("\tselection_ipc_channel: re-binding the socket file failed: "
                              "Unable to retrieve environment variable: %Temp%\n\n\n"),
              std::string::npos)
        << log_text();

    m_env.set("TEMP", m_folder.string());
    // Setting TEMP again is enough for the next rebind to serve programs as before.
    m_channel->rebind_now();
    auto selection = connect_served_peer();
    m_channel->publish(tvl::selection_result::hold);
    ASSERT_TRUE(selection->read_frame());
}

TEST_F(channel_test, rebind_while_connected_replaces_the_connection) {
    start();
    auto first = connect_served_peer();
    m_channel->rebind_now();
    // Rebinding drops the connected program, which sees end of stream.
    EXPECT_TRUE(first->sees_end_of_stream());
    auto second = connect_served_peer();
    m_channel->publish(tvl::selection_result::hold);
    ASSERT_TRUE(second->read_frame());
}

TEST_F(channel_test, a_second_client_waits_until_the_first_has_gone) {
    start();
    auto first = connect_served_peer();
    peer second(socket_file());
    // The kernel completes the connect from its accept queue, although the channel does not adopt
    // this client yet.
    ASSERT_TRUE(second.connected());  // waits in the accept queue
    m_channel->publish(tvl::selection_result::drop);
    ASSERT_TRUE(first->read_frame());
    // While the first client is served, the second gets nothing.
    EXPECT_FALSE(second.read_frame(300ms));

    first->close();
    // Both waits are needed: first the channel notices the disconnect, then it adopts the queued
    // second client.
    ASSERT_TRUE(eventually([&] { return !m_channel->is_connected(); }));
    ASSERT_TRUE(eventually([&] { return m_channel->is_connected(); }));
    m_channel->publish(tvl::selection_result::double_click);
    const auto f = second.read_frame();
    ASSERT_TRUE(f);
    // double_click travels as 0.
    EXPECT_EQ(f->payload, int32_bytes({0}));
}

TEST_F(channel_test, a_result_published_just_after_a_program_left_reaches_the_next_one) {
    start();
    // Twenty rounds make a race between a disconnect and a publish more likely to show; round % 6
    // cycles through kinds 0 to 5.
    for (int round = 0; round < 20; ++round) {
        auto leaving = connect_served_peer();
        leaving->close();
        ASSERT_TRUE(eventually([&] { return !m_channel->is_connected(); }));
        // Published with nobody connected, so the result must be held for the peer that connects
        // next.
        m_channel->publish(tvl::selection_result{round % 6});
        peer next(socket_file());
        const auto f = next.read_frame();
        ASSERT_TRUE(f) << "round " << round;
        EXPECT_EQ(f->payload, int32_bytes({round % 6}));
        next.close();
        ASSERT_TRUE(eventually([&] { return !m_channel->is_connected(); }));
    }
}

TEST_F(channel_test, a_failed_flush_is_retried_for_the_next_client) {
    // Makes only the first reader call throw.
    m_fail_reads = 1;
    m_channel->remember_access_method_settings(stored_settings);
    start();
    auto first = connect_served_peer();
    // The failed read means the first client gets no settings frame.
    EXPECT_FALSE(first->read_frame(300ms));
    EXPECT_TRUE(eventually([&] {
        return log_text().find(
                   "\tselection_ipc_channel: failed to flush pending settings: "
                   "settings database busy\n") != std::string::npos;
    }));
    first->close();
    ASSERT_TRUE(eventually([&] { return !m_channel->is_connected(); }));
    // The next connect retries the flush; a second reader call succeeds, so two reads in all.
    peer second(socket_file());
    const auto f = second.read_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 3);
    EXPECT_EQ(m_reads.load(), 2);
}

TEST_F(channel_test, an_unknown_click_kind_stops_the_channel) {
    start();
    try {
        // 9 lies outside kinds 0 to 5; publish throws, and the channel requests its own stop.
        m_channel->publish(tvl::selection_result{9});
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to allocate message: Unknown internal selection type 9");
    }
    EXPECT_TRUE(m_channel->stop_requested());
    // run() ends by itself, so joining without calling stop() must not hang.
    m_runner.join();  // run returns by itself
    EXPECT_NE(log_text().find("\tFailed to allocate message: Unknown internal selection type 9\n"),
              std::string::npos);
}

// Uses up every free descriptor of the process until destroyed.
class descriptor_exhaustion {
public:
    // Lowers the soft limit to at most 4096, so the loop that opens /dev/null until it fails ends
    // quickly; the destructor closes them all and restores the saved limit.
    descriptor_exhaustion() {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_fds.push_back(fd);
    }
    // Gives one descriptor back, for the caller's next one.
    void free_one() {
        ::close(m_fds.back());
        m_fds.pop_back();
    }
    ~descriptor_exhaustion() {
        for (int fd : m_fds) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    std::vector<int> m_fds;
};

std::chrono::nanoseconds thread_cpu_time(std::thread& thread) {
    clockid_t clock{};
    timespec used{};
    ::pthread_getcpuclockid(thread.native_handle(), &clock);
    ::clock_gettime(clock, &used);
    // CPU time used by that one thread only, not by the whole process.
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

TEST_F(channel_test, an_accept_that_keeps_failing_does_not_spin_the_run_loop) {
    start();
    std::optional<peer> waiting;
    std::chrono::nanoseconds busy{};
    {
        descriptor_exhaustion exhausted;
        exhausted.free_one();
        // Pending on the listener, which stays readable: accept fails with EMFILE.
        waiting.emplace(socket_file());
        ASSERT_TRUE(waiting->connected());
        // The run thread's CPU time is measured over 600 ms while accept keeps failing.
        const auto before = thread_cpu_time(m_runner);
        std::this_thread::sleep_for(600ms);
        busy = thread_cpu_time(m_runner) - before;
    }
    // A spinning loop burns most of the 600 ms; a waiting one a few polls' worth.
    EXPECT_LT(busy, 150ms);
    // Once the scope has closed the descriptors, the waiting client is adopted.
    EXPECT_TRUE(eventually([&] { return m_channel->is_connected(); }))
        << "served once descriptors are free again";
}

TEST_F(channel_test, destruction_removes_the_socket_file) {
    // Destroying the channel removes its socket file.
    m_channel.reset();
    EXPECT_FALSE(std::filesystem::exists(socket_file()));
}

TEST_F(channel_test, a_program_of_another_user_is_refused) {
    // Only root can switch the child to another user id.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    namespace fs = std::filesystem;
    // Opening both permissions lets the other user reach the socket, so any refusal comes from the
    // channel's own check.
    fs::permissions(m_folder, fs::perms::all, fs::perm_options::replace);
    fs::permissions(socket_file(), fs::perms::all, fs::perm_options::replace);
    start();
    const std::string path = socket_file();
    // The child switches to uid and gid 65534, connects, and expects end of stream within 5 s;
    // exit codes 3, 4 and 5 tell apart a failed switch, a failed connect and a connection that
    // stayed open.
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls here: the parent has threads.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
        pollfd ready{fd, POLLIN, 0};
        char byte = 0;
        const bool closed = ::poll(&ready, 1, 5000) == 1 && ::read(fd, &byte, 1) == 0;
        ::_exit(closed ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the channel must close the other user's connection";
    // The refused program never counts as connected.
    EXPECT_FALSE(m_channel->is_connected());
    EXPECT_NE(log_text().find("\tselection_ipc_channel: refused a connection from user 65534 (not "
                              "this user)\n"),
              std::string::npos);
    // Refusing one user does not stop the channel from serving its owner's programs.
    auto own = connect_served_peer();  // the owner's program is still served
}

// Builds its own channels, unlike channel_test.
class channel_construction : public tvl_test::folder_test {};

TEST_F(channel_construction, a_stale_socket_file_is_replaced) {
    const auto path = m_folder / tvl::selection_ipc_channel::socket_file_name;
    // An ordinary file blocks the socket's path and has to be replaced by a socket.
    std::ofstream(path) << "stale";
    tvl::selection_ipc_channel channel([] { return tvl::access_method_settings{}; });
    EXPECT_TRUE(std::filesystem::is_socket(path));
}

// Counts the entries under /proc/self/fd; the directory iterator's own descriptor is counted too,
// which is the same on both calls.
std::size_t open_descriptor_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST_F(channel_construction, a_socket_file_that_cannot_be_removed_throws_and_leaks_nothing) {
    const auto path = m_folder / tvl::selection_ipc_channel::socket_file_name;
    // A directory with content at the socket path cannot be removed as a single file, so
    // construction throws.
    std::filesystem::create_directories(path / "occupied");
    const auto before = open_descriptor_count();
    EXPECT_THROW(tvl::selection_ipc_channel([] { return tvl::access_method_settings{}; }),
                 std::filesystem::filesystem_error);
    // Whatever construction opened before throwing has been closed again.
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(channel_construction, an_invalid_temp_folder_throws_the_path_error) {
    m_env.unset("TEMP");
    try {
        // Without TEMP, construction itself fails with the path error.
        tvl::selection_ipc_channel channel;
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to retrieve environment variable: %Temp%\n\n");
    }
}

}  // namespace

namespace {

TEST_F(channel_test, the_selection_options_reach_the_program_and_every_later_one) {
    // Bit 0 holds the first option and bit 1 the second: {true, false} gives 1 and {false, true}
    // gives 2.
    EXPECT_EQ(tvl::encode_selection_options({false, false}), 0);
    EXPECT_EQ(tvl::encode_selection_options({true, false}), 1);
    EXPECT_EQ(tvl::encode_selection_options({false, true}), 2);
    EXPECT_EQ(tvl::decode_selection_options(3), (tvl::selection_options{true, true}));
    // -4 is ...11111100 in two's complement, so bits 0 and 1 are clear and both options come out
    // false.
    EXPECT_EQ(tvl::decode_selection_options(-4), (tvl::selection_options{false, false}))
        << "other bits are ignored";
    start();
    {
        auto first = connect_served_peer();
        m_channel->publish_selection_options({true, false});
        const auto f = first->read_frame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->category, 4);
        EXPECT_EQ(f->type, 4);
        // Selection options travel as type 4, with the encoded bits as a single int32.
        EXPECT_EQ(f->payload, int32_bytes({1}));
        first->close();
        ASSERT_TRUE(eventually([&] { return !m_channel->is_connected(); }));
    }
    // Changed while nobody is connected: the next program gets only the latest, once.
    m_channel->publish_selection_options({false, true});
    // The second change replaces the first while nobody is connected.
    m_channel->publish_selection_options({true, true});
    peer restarted(socket_file());
    const auto f = restarted.read_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 4);
    EXPECT_EQ(f->payload, int32_bytes({3}));
    // The latest options arrive once, and nothing follows.
    EXPECT_FALSE(restarted.read_frame(300ms));
    EXPECT_EQ(m_channel->latest_selection_options(), (tvl::selection_options{true, true}));
}

}  // namespace
