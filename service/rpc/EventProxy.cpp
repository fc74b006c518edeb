/*
 * Binds a pull collector and a pub publisher, calls `bound`, then forwards with zmq::proxy until
 * the context terminates.
 */
#include "EventProxy.h"

#include <string>

#include "Log.h"
#include "ServiceState.h"
#include "ZmqContext.h"

void RunEventProxy(const EventChannel& channel, const std::function<void()>& bound) {
    zmq::socket_t collector = MakeSocket(zmq::socket_type::pull);
    collector.bind(channel.collectionEndpoint);
    zmq::socket_t publisher = MakeSocket(zmq::socket_type::pub);
    // On a pub socket this limit applies to inbound messages, which are subscriptions.
    publisher.set(zmq::sockopt::maxmsgsize, kMaxSubscriptionBytes);
    publisher.bind(TcpEndpoint(channel.publishingPort));
    Log(std::string(channel.name) + " thread ready to proxy events");
    bound();

    try {
        zmq::proxy(collector, publisher);
    } catch (const zmq::error_t& error) {
        // Context termination ends the proxy with ETERM, which is the normal exit; any other error
        // propagates.
        if (error.num() != ETERM) throw;
    }
    Log("Exiting " + std::string(channel.name) + " events thread");
    publisher.close();
    collector.close();
}
