// Requests through the running service: the broker's and the workers' refusals, echoes, routing.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "ServiceProcess.h"

using namespace orrelin_test;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;

namespace {

std::string Header(int context, const std::string& id = "abc") {
    RpcHeader header;
    header.set_id(id);
    header.set_context(static_cast<RpcHeader::Context>(context));
    return header.SerializeAsString();
}

std::string Payload(int func) {
    RpcData data;
    data.set_func(static_cast<RpcData::Function>(func));
    return data.SerializeAsString();
}

class RunningService : public testing::Test {
protected:
    static void SetUpTestSuite() {
        service = new ServiceProcess();
        ASSERT_TRUE(service->WaitUntilReady());
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(service->Stop(SIGINT), 0);
        delete service;
        service = nullptr;
    }
    static ServiceProcess* service;
};
ServiceProcess* RunningService::service = nullptr;

struct RefusalCase {
    const char* name;
    std::vector<std::string> frames;
    std::vector<std::string> logLines;  // in order, right after the request
    std::string detail;
};

class Refusals : public RunningService, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, AnswerWithEmptyHeaderAndOneBadRequest) {
    const RefusalCase& c = GetParam();
    size_t before = service->LineCount();
    RpcClient client;
    auto reply = client.SendFrames(c.frames);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->size(), 2u);
    EXPECT_EQ((*reply)[0], "");  // an empty RpcHeader serializes to no bytes
    RpcData data;
    ASSERT_TRUE(data.ParseFromString((*reply)[1]));
    EXPECT_EQ(data.func(), RpcData::NONE);
    EXPECT_EQ(Describe(data), "error:BAD_REQUEST/" + c.detail);
    // The exact bytes: func absent, one Value whose field 8 holds {code 1, detail}.
    std::string error = std::string("\x08\x01\x12", 3) + char(c.detail.size()) + c.detail;
    std::string value = std::string("\x42") + char(error.size()) + error;
    EXPECT_EQ((*reply)[1], std::string("\x12") + char(value.size()) + value);

    ASSERT_TRUE(service->WaitForLine(c.logLines.back(), 2s));
    // Other parts of the service (socket hub, device threads) may log meanwhile: keep the
    // transport's own lines.
    std::vector<std::string> transportLines;
    for (const std::string& line : service->LinesSince(before)) {
        if (line.starts_with("Error: ") || line.starts_with("Handling request: "))
            transportLines.push_back(line);
    }
    EXPECT_EQ(transportLines, c.logLines);
}

const std::string kGarbage("\x0a\xff\xff\xff\xff\x0f", 6);  // a length past the end

INSTANTIATE_TEST_SUITE_P(
    Transport, Refusals,
    testing::Values(RefusalCase{"HeaderOnly",
                                {Header(0)},
                                {"Error: expected a 4-frame message"},
                                "invalid multi-frame message"},
                    RefusalCase{"ThreeFrames",
                                {Header(0), Payload(1), "extra"},
                                {"Error: expected a 4-frame message"},
                                "invalid multi-frame message"},
                    RefusalCase{"TenFrames",
                                std::vector<std::string>(10, Header(0)),
                                {"Error: expected a 4-frame message"},
                                "invalid multi-frame message"},
                    RefusalCase{"UnparsableHeader",
                                {kGarbage, Payload(1)},
                                {"Error: failed to parse header buffer"},
                                "invalid header frame"},
                    RefusalCase{"ContextEight",
                                {Header(8), Payload(1)},
                                {"Error: unrecognized context"},
                                "unrecognized context"},
                    RefusalCase{"NegativeContext",
                                {Header(-1), Payload(1)},
                                {"Error: unrecognized context"},
                                "unrecognized context"},
                    RefusalCase{"UnparsablePayload",
                                {Header(0), kGarbage},
                                {"Error: failed to parse payload frame"},
                                "invalid payload frame"},
                    RefusalCase{"FunctionNone",
                                {Header(0), Payload(0)},
                                {"Handling request: NONE", "Error: invalid function ID"},
                                "invalid function"},
                    RefusalCase{"EmptyPayload",
                                {Header(6), ""},
                                {"Handling request: NONE", "Error: invalid function ID"},
                                "invalid function"},
                    RefusalCase{"UnnamedFunction",
                                {Header(0), Payload(4242)},
                                {"Handling request: ", "Error: invalid function ID"},
                                "invalid function"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(RunningService, StatusAndResetEchoIdAndContextUnderEveryContext) {
    RpcClient client;
    for (int context = 0; context <= 7; ++context) {
        for (int func : {RpcData::GET_STATUS, RpcData::RESET}) {
            std::string id("\x00\x01\xfe id", 6);
            auto reply = client.SendFrames({Header(context, id), Payload(func)});
            ASSERT_TRUE(reply.has_value());
            ASSERT_EQ(reply->size(), 2u);
            EXPECT_EQ((*reply)[0], Header(context, id));
            EXPECT_EQ((*reply)[1], Payload(func));  // func only, no args
        }
    }
}

TEST_F(RunningService, UnknownFieldsInTheHeaderDoNotStopTheRequest) {
    RpcClient client;
    std::string header = Header(0) + std::string("\x18\x05", 2);  // field 3, not in the schema
    auto reply = client.SendFrames({header, Payload(RpcData::GET_STATUS)});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[1], Payload(RpcData::GET_STATUS));
}

TEST_F(RunningService, MalformedTrafficNeverWedgesTheService) {
    // A DEALER peer may send anything, without the REQ envelope.
    zmq::context_t context;
    zmq::socket_t dealer(context, zmq::socket_type::dealer);
    dealer.set(zmq::sockopt::linger, 0);
    dealer.set(zmq::sockopt::rcvtimeo, 2000);
    dealer.connect("tcp://127.0.0.1:7060");
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        int frames = 1 + static_cast<int>(random() % 5);
        for (int f = 0; f < frames; ++f) {
            std::string bytes(random() % 40, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            dealer.send(zmq::buffer(bytes),
                        f + 1 < frames ? zmq::send_flags::sndmore : zmq::send_flags::none);
        }
    }
    // Every one of them is answered.
    int answers = 0;
    for (zmq::message_t frame; answers < 200 && dealer.recv(frame);) {
        if (!frame.more()) ++answers;
    }
    EXPECT_EQ(answers, 200);

    RpcClient client;
    auto reply = client.Call(RpcHeader::DEFAULT, RpcData::GET_STATUS);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->data.func(), RpcData::GET_STATUS);
    EXPECT_TRUE(service->Running());
}

// Sends raw bytes to a port of the service; true when the service then closes the connection
// (it may send its own greeting first).
bool ServiceClosesAfter(int port, const std::string& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool closed = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(bytes.size())) {
        char buffer[256];
        for (pollfd ready{fd, POLLIN, 0}; ::poll(&ready, 1, 5000) > 0;) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closed = true;
                break;
            }
        }
    }
    ::close(fd);
    return closed;
}

// A header of the first ZeroMQ wire version: 0xff, a 64-bit big-endian length (flags byte
// included) and the flags byte. ZeroMQ takes a peer whose tenth byte is even for such a peer.
std::string LongMessageHeader(uint64_t messageSize) {
    std::string header("\xff", 1);
    for (int shift = 56; shift >= 0; shift -= 8)
        header += static_cast<char>((messageSize + 1) >> shift);
    header += '\0';
    return header;
}

// True when a subscriber completes its handshake with the publisher on `port`.
bool SubscriberIsServed(int port) {
    zmq::context_t context;
    zmq::socket_t subscriber(context, zmq::socket_type::sub);
    subscriber.set(zmq::sockopt::linger, 0);
    const std::string monitorEndpoint = "inproc://handshake";
    if (zmq_socket_monitor(subscriber.handle(), monitorEndpoint.c_str(),
                           ZMQ_EVENT_HANDSHAKE_SUCCEEDED) != 0) {
        return false;
    }
    zmq::socket_t monitor(context, zmq::socket_type::pair);
    monitor.set(zmq::sockopt::linger, 0);
    monitor.set(zmq::sockopt::rcvtimeo, 5000);
    monitor.connect(monitorEndpoint);
    subscriber.set(zmq::sockopt::subscribe, "");
    subscriber.connect("tcp://127.0.0.1:" + std::to_string(port));
    zmq::message_t event;
    bool served = monitor.recv(event).has_value() && event.size() >= 2 &&
                  *static_cast<const uint16_t*>(event.data()) == ZMQ_EVENT_HANDSHAKE_SUCCEEDED;
    while (event.more() && monitor.recv(event)) {
    }
    return served;
}

TEST_F(RunningService, EveryPortRefusesAPeerThatAnnouncesAnOversizedMessage) {
    struct Port {
        int number;
        uint64_t limit;  // largest message a peer may send there
    };
    const Port ports[] = {{7060, 2 * 1024 * 1024}, {7061, 4096}, {7062, 4096}, {7063, 4096}};
    // The ten bytes that announce a message of 2 TiB, as a fuzzer found them.
    const std::string tenBytes("\xff\x00\x00\x02\x00\x00\x00\x00\x00\x00", 10);
    for (const Port& port : ports) {
        SCOPED_TRACE(port.number);
        EXPECT_TRUE(ServiceClosesAfter(port.number, tenBytes));
        EXPECT_TRUE(ServiceClosesAfter(port.number, LongMessageHeader(port.limit + 1)));
        if (port.number == 7060) {
            RpcClient client;
            auto reply = client.Call(RpcHeader::DEFAULT, RpcData::GET_STATUS);
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->data.func(), RpcData::GET_STATUS);
        } else {
            EXPECT_TRUE(SubscriberIsServed(port.number));
        }
    }
    EXPECT_TRUE(service->Running());
}

TEST_F(RunningService, TheLargestLegitimateRequestIsAnswered) {
    // A security code of almost 1 MiB (the store's bound) with a long folder path: the largest
    // request a client has reason to send. Length 0 keeps it from being stored anywhere.
    RpcClient client;
    const std::string folder = service->temp() + "/" + std::string(3000, 'f');
    const std::string code(1024 * 1024 - 17, 'c');
    auto reply = client.Call(RpcHeader::PLATFORM, RpcData::PLTFM__STORE_SECURITY_CODE,
                             {StringValue(folder), StringValue(code), Int32Value(0)});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(Describe(reply->data), "bool:false");
}

TEST(ProtobufLog, GoesToTheServiceLogAtMostTenLinesAMinute) {
    TempFolder dir;
    const std::string errors = dir.File("stderr");
    ServiceProcess service({.standardErrorFile = errors});
    ASSERT_TRUE(service.WaitUntilReady());
    // A string argument that is not UTF-8 makes protobuf refuse the payload and log why.
    RpcData request;
    request.set_func(RpcData::GET_STATUS);
    request.add_args()->set_bytes("\xff\xfe not text");
    std::string payload = request.SerializeAsString();
    // The bytes field (7) becomes the string field (6): func, the argument's tag and length,
    // then the value's tag.
    ASSERT_EQ(payload[4], (7 << 3) | 2);
    payload[4] = (6 << 3) | 2;
    RpcClient client;
    for (int i = 0; i < 25; ++i) {
        auto reply = client.SendFrames({Header(0), payload});
        ASSERT_TRUE(reply.has_value());
        RpcData data;
        ASSERT_TRUE(data.ParseFromString((*reply)[1]));
        EXPECT_EQ(Describe(data), "error:BAD_REQUEST/invalid payload frame");
    }
    ASSERT_TRUE(service.WaitForLine("Error: failed to parse payload frame", 5s, 25));
    EXPECT_EQ(service.Stop(SIGINT), 0);
    const auto lines = service.Lines();
    const auto protobufLines = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("[libprotobuf ERROR ") &&
               l.ends_with(
                   "String field 'zds.orrel.Value.string' contains invalid UTF-8 data "
                   "when parsing a protocol buffer. Use the 'bytes' type if you intend "
                   "to send raw bytes. ");
    });
    EXPECT_EQ(protobufLines, 10) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_EQ(ReadFile(errors), "");
}

TEST_F(RunningService, ChannelsServeInParallelAndInOrder) {
    // Nine clients, one per context (and the default), each gets its own echoes back in order.
    std::vector<std::thread> clients;
    std::atomic<int> good{0};
    for (int context = 0; context <= 7; ++context) {
        clients.emplace_back([context, &good] {
            RpcClient client;
            for (int i = 0; i < 50; ++i) {
                std::string id = std::to_string(context) + ":" + std::to_string(i);
                auto reply = client.SendFrames({Header(context, id), Payload(RpcData::GET_STATUS)});
                if (reply && (*reply)[0] == Header(context, id)) ++good;
            }
        });
    }
    for (auto& thread : clients) thread.join();
    EXPECT_EQ(good.load(), 8 * 50);
}

}  // namespace
