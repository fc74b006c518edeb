// The socket messages through which gaze results leave the service, and the sending clients
// that carry them: the eye-gaze feed client (positions, to "ov_pos_data_gen.sock" while
// tracking runs) and the notification client (blink selections, to
// "ov_internal_selection_comm.sock" while the internal selection channel runs).
#pragma once

#include <cstdint>
#include <string>

#include "local_socket/MessageSocketClient.h"

// Category 2, type 0, 8 bytes: int32 x, int32 y (the smoothed gaze point before clamping).
local_socket::SocketMessage* MakePositionMessage(int32_t x, int32_t y);
// Category 2, type 4, 1 byte: 0.
local_socket::SocketMessage* MakeBlinkSelectionMessage();

// Positions the feed client keeps queued at most; older ones are dropped first, so positions
// queued while it is not connected never pile up and the newest are the ones kept.
inline constexpr uint32_t kPositionQueueLimit = 256;

// A client of the service's own socket hub that only sends.
class SendingClient {
public:
    // `maxQueued` 0 means unbounded.
    SendingClient(std::string socketFileName, uint32_t maxQueued);

    // Connects to the socket file with clear queues and starts sending; false when the file
    // cannot be reached (messages queued meanwhile stay within the queue's bound).
    bool Connect();
    void Disconnect();
    bool IsSending() const { return m_client.isSending(); }
    // Takes the message over.
    void Queue(local_socket::SocketMessage* message);

    local_socket::MessageSocketClient& Client() { return m_client; }

private:
    std::string m_fileName;
    local_socket::MessageSocketClient m_client;
};
