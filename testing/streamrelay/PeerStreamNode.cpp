// The relay behind the test peer's server list.
#include "testing/streamrelay/PeerStreamNode.h"

#include "testing/TestPeer.h"
#include "testing/streamrelay/StreamRelay.h"

namespace streamrelay {

uint16_t ServeAsPeerStreamNode(CStreamRelay& relay, testpeer::CTestPeer& peer)
{
    uint16_t port = relay.AddNode(peer.Ip());
    if (port == 0)
        return 0;
    // The peer's member snapshot: never its serving lock, so that no client
    // of the registration server can hold up the media.
    relay.SetMembership([&peer](uint32_t roomId, uint32_t userId) { return peer.IsRoomMember(roomId, userId); });
    auto nodes = peer.DefaultNodes();
    for (auto& node : nodes)
        if (node.m_kind == ServerNodeRecord::kStream)
            node.m_port = port;
    peer.SetServerList(1, nodes);
    return port;
}

} // namespace streamrelay
