// The raw reference of the benchmarks' socket paths: writer -> AF_UNIX -> relay thread ->
// AF_UNIX -> reader, with nothing of the service's in between.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace bench {

class RawRelay {
public:
    RawRelay() {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_in);
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_out);
        m_relay = std::thread([this] {
            uint8_t buffer[4096];
            ssize_t got;
            while ((got = ::recv(m_in[1], buffer, sizeof buffer, 0)) > 0) {
                if (!test_support::writeAll(m_out[0], std::vector<uint8_t>(buffer, buffer + got)))
                    break;
            }
            ::close(m_out[0]);
        });
    }
    RawRelay(const RawRelay&) = delete;
    RawRelay& operator=(const RawRelay&) = delete;
    ~RawRelay() {
        Finish();
        for (int fd : {m_in[0], m_in[1], m_out[1]}) ::close(fd);
    }

    int Writer() const { return m_in[0]; }
    int Reader() const { return m_out[1]; }

    // Ends the writing side and waits for the relay, which then ends the reading side.
    void Finish() {
        if (!m_relay.joinable()) return;
        ::shutdown(m_in[0], SHUT_WR);
        m_relay.join();
    }

private:
    int m_in[2] = {-1, -1};
    int m_out[2] = {-1, -1};
    std::thread m_relay;
};

}  // namespace bench
