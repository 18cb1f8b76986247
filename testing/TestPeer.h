// The loopback test peer: plays the operator's servers on one host address
// with ports chosen at start-up. The gateway answers 800 (run, update with a
// URL, errors or silence) and 801 (scripted node lists), from its own socket,
// a second port of its address or another address; echo nodes answer
// 802 probes with scripted delay and loss; the registration server (TCP)
// accepts joins, answers 803/804/819/826, relays commands within a room, sends
// presence 805/806, and can be told to mute, kick, drop a client or send it
// malformed bytes. Every connection has a bounded send queue written without
// blocking: a client that stops reading is dropped once its queue passes the
// bound, as a server would, and never holds up the room. With its file server in-process it also plays the
// conversion server: each stored upload becomes a slide package of drawn
// pages under the upload's id, announced to the uploader's room with 830 and
// listed by 826. Every script call is safe from any thread. The peer reads
// and writes the wire with its own code (PeerWire.h), never the client's.
#pragma once

#include "client/core/ServerNodeRecord.h"
#include "testing/fileserver/TestFileServer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testpeer {

class CTestPeer
{
public:
    struct Options
    {
        std::string host = "127.0.0.1";
        uint16_t gatewayPort = 0; // 0: any free port
        uint16_t regPort = 0;
        uint16_t filePort = 0;    // advertised for the file node; 0: gateway port + 1
        // Runs the file server here, at filePort (0: any free port), and
        // converts its uploads into room documents.
        bool serveFiles = false;
        uint32_t roomMaxAud = 500;
        std::string otherHost = "127.0.0.2"; // the address of ReplyFrom::kOtherAddress
    };

    // Where gateway and server-list replies come from.
    enum class ReplyFrom
    {
        kSameSocket,   // the socket the request arrived on
        kSecondPort,   // a second socket of the gateway's address
        kOtherAddress, // a socket of Options::otherHost
    };

    struct EchoScript
    {
        uint32_t delayMs = 0;
        uint32_t dropFirst = 0;  // this many datagrams of every burst get no echo
        uint32_t counterA = 100; // echoed at offset 28
        uint32_t counterB = 50;  // echoed at offset 32
        uint16_t echoValue = 7;  // echoed at offset 36
    };

    CTestPeer();
    explicit CTestPeer(const Options& options);
    ~CTestPeer();
    CTestPeer(const CTestPeer&) = delete;
    CTestPeer& operator=(const CTestPeer&) = delete;

    // Binds every socket and starts the serving thread; false when a port is taken.
    bool Start();
    void Stop();

    uint32_t Ip() const { return m_ip; } // network order
    uint16_t GatewayPort() const { return m_gatewayPort; }
    uint16_t RegPort() const { return m_regPort; }

    // Gateway.
    void SetGatewayReply(uint16_t result, const std::string& url = std::string());
    // The reply's payload as given (padded with zeros to 9 bytes) instead of the URL.
    void SetGatewayPayload(uint16_t result, const std::vector<uint8_t>& payload);
    void SetGatewaySilent(bool silent);
    void SetReplyFrom(ReplyFrom from);
    uint16_t SecondPort() const { return m_secondPort; }
    // False when Options::otherHost could not be bound (kOtherAddress then sends nothing).
    bool OtherAddressReady() const { return m_otherAddrSock >= 0; }
    // Gateway and server-list requests that arrived at the second port.
    int RequestsAtSecondPort() const { return m_secondPortRequests; }
    int GatewayRequests() const { return m_gatewayRequests; }
    std::vector<uint8_t> LastGatewayRequest() const;

    // Server list; by default the three nodes of DefaultNodes().
    void SetServerList(uint16_t result, const std::vector<ServerNodeRecord>& nodes);
    void SetServerListSilent(bool silent);
    int ServerListRequests() const { return m_listRequests; }
    std::vector<ServerNodeRecord> DefaultNodes() const;
    ServerNodeRecord RegNode() const;
    ServerNodeRecord StreamNode(uint16_t id, uint16_t port, uint16_t group, uint16_t rank, uint16_t netClass) const;

    // Echo nodes; returns the node's port (0 on failure).
    uint16_t AddEchoNode(const EchoScript& script);
    uint16_t DefaultEchoPort() const { return m_defaultEchoPort; }
    int EchoesReceived(uint16_t port) const;

    // Registration server. Bytes a connection may have waiting to be sent
    // before it is dropped.
    static constexpr size_t kSendQueueLimit = 2u << 20;
    // The room's members come from a snapshot with a lock of its own, so
    // that these answer at once whatever the serving thread does.
    size_t UsersInRoom(uint32_t roomId) const;
    // The user ids joined to the room, in join order.
    std::vector<uint32_t> RoomMembers(uint32_t roomId) const;
    // Asked by the stream relay for every datagram.
    bool IsRoomMember(uint32_t roomId, uint32_t userId) const;
    bool WaitForUsers(uint32_t roomId, size_t count, uint32_t timeoutMs) const;
    bool SendToUser(uint32_t userId, uint16_t type, const std::vector<uint8_t>& payload, uint16_t result = 1,
                    uint32_t sender = 0, uint32_t destination = 0);
    bool SendRawToUser(uint32_t userId, const std::vector<uint8_t>& bytes);
    bool CloseUser(uint32_t userId);
    bool Mute(uint32_t roomId, uint32_t userId, int16_t seconds);
    bool Kick(uint32_t userId);
    // Documents (with serveFiles). A room document as announced and listed.
    struct Document
    {
        int64_t fileId = 0;   // the id the upload got
        int64_t size = 0;     // of the slide package
        uint8_t md5[16] = {}; // the upload's digest text packed as the wire carries it
        uint32_t uploaderId = 0;
        std::string name;     // UTF-8
    };
    // Null without serveFiles.
    CTestFileServer* FileServer() { return m_files.get(); }
    uint16_t FilePort() const;
    // Pages of the packages made from later uploads (5 by default).
    void SetConversionPages(int pages);
    // The result later conversions announce: 0 success; a negative status
    // fails them (announced, not listed, no package).
    void SetConversionResult(int16_t status);
    std::vector<Document> Documents(uint32_t roomId) const;
    // Until this many conversions were announced (successful or not).
    bool WaitForConversions(int count, uint32_t timeoutMs) const;

    // Types of the commands received from clients, in order.
    std::vector<uint16_t> ReceivedTypes() const;
    uint64_t CommandsRelayed() const { return m_relayed; }

private:
    struct Client;
    struct EchoNode;
    struct Room;
    struct PendingEcho;

    void Serve();
    void OnGatewayDatagram(int sock);
    void OnEchoDatagram(EchoNode& node);
    void OnAccept();
    bool OnClientReadable(Client& c); // false: drop the client
    void OnCommand(Client& c, uint16_t type, uint16_t result, uint32_t destination, const std::vector<uint8_t>& payload);
    void DropClient(int fd);
    // Drops every client marked failed (a drop may fail others in turn).
    void DropFailedClients();
    // Queues the bytes and sends what the socket takes now; false once the
    // client has failed (its queue passed the bound or its socket broke).
    bool QueueBytes(Client& c, const uint8_t* data, size_t length);
    void FlushClient(Client& c);
    // Publishes the room's member list to the snapshot the relay reads.
    void PublishMembers(uint32_t roomId);
    bool SendCommandTo(Client& c, uint16_t type, const uint8_t* payload, size_t length, uint16_t result,
                       uint32_t sender, uint16_t senderNode, uint32_t destination);
    void Relay(Client& from, uint16_t type, uint32_t destination, const std::vector<uint8_t>& payload,
               bool includeSender);
    Client* FindUser(uint32_t userId);
    void OnUploadStored(const CTestFileServer::Upload& upload);

    Options m_options;
    uint32_t m_ip = 0;
    int m_gatewaySock = -1;
    int m_secondSock = -1;  // same address, another port; serves requests too
    int m_otherAddrSock = -1; // Options::otherHost; only sends
    uint16_t m_secondPort = 0;
    int m_listenSock = -1;
    int m_wakeFds[2] = {-1, -1};
    uint16_t m_gatewayPort = 0;
    uint16_t m_regPort = 0;
    uint16_t m_defaultEchoPort = 0;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};

    mutable std::mutex m_lock; // everything below
    uint16_t m_gatewayResult = 0xF830;
    std::string m_updateUrl;
    bool m_rawGatewayPayload = false;
    std::vector<uint8_t> m_gatewayPayload;
    ReplyFrom m_replyFrom = ReplyFrom::kSameSocket;
    bool m_gatewaySilent = false;
    std::vector<uint8_t> m_lastGatewayRequest;
    uint16_t m_listResult = 1;
    bool m_listSilent = false;
    bool m_listScripted = false;
    std::vector<ServerNodeRecord> m_list;
    std::vector<std::unique_ptr<EchoNode>> m_echoNodes;
    std::vector<PendingEcho> m_pending;
    std::map<int, std::unique_ptr<Client>> m_clients;
    std::map<uint32_t, Room> m_rooms;
    std::vector<uint16_t> m_receivedTypes;
    uint16_t m_nextMessageId = 1;
    std::atomic<int> m_gatewayRequests{0};
    std::atomic<int> m_listRequests{0};
    std::atomic<int> m_secondPortRequests{0};
    std::atomic<uint64_t> m_relayed{0};
    std::unique_ptr<CTestFileServer> m_files;
    int m_conversionPages = 5;
    int16_t m_conversionResult = 0;
    std::map<uint32_t, std::vector<Document>> m_documents; // by room
    std::atomic<int> m_conversions{0};

    // Written under m_lock, then m_memberLock; read under m_memberLock alone.
    mutable std::mutex m_memberLock;
    std::map<uint32_t, std::shared_ptr<const std::vector<uint32_t>>> m_memberSnapshot; // by room
};

} // namespace testpeer
