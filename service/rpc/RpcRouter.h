#pragma once

#include <map>
#include <vector>
#include <zmq.hpp>

// The broker: owns the public request endpoint and one DEALER per channel, and moves requests
// to channels by their header's context and replies back to their clients.
class RpcRouter {
public:
    // Binds the ROUTER and every channel's DEALER; a second call does nothing.
    void Start();
    // Serves until StopRequested.
    void Run();
    // Closes the ROUTER and every DEALER.
    void Close();

private:
    enum class ReceiveWait { None, UpToPollTimeout };
    void ServeRequest(ReceiveWait wait);
    void ReturnReply(size_t channel);
    void SendBadRequest(const zmq::message_t& identity, std::string_view detail);

    bool m_bStarted = false;
    zmq::socket_t m_router;
    std::vector<zmq::socket_t> m_dealers;  // in channel order
    std::vector<bool> m_bRefusing;         // per channel: the last request found its queue full
    std::vector<size_t> m_inFlight;        // per channel: requests forwarded, not yet answered
    std::map<int, size_t> m_byContext;     // context value to its channel's index
};
