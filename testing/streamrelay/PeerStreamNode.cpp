// The relay behind the test peer's server list.
#include "testing/streamrelay/PeerStreamNode.h"

#include "testing/TestPeer.h"
#include "testing/streamrelay/StreamRelay.h"

#include <algorithm>

namespace streamrelay {

uint16_t ServeAsPeerStreamNode(CStreamRelay& relay, testpeer::CTestPeer& peer)
{
    uint16_t port = relay.AddNode(peer.Ip());
    if (port == 0)
        return 0;
    relay.SetMembership([&peer](uint32_t roomId, uint32_t userId) {
        auto users = peer.RoomMembers(roomId);
        return std::find(users.begin(), users.end(), userId) != users.end();
    });
    auto nodes = peer.DefaultNodes();
    for (auto& node : nodes)
        if (node.m_kind == ServerNodeRecord::kStream)
            node.m_port = port;
    peer.SetServerList(1, nodes);
    return port;
}

} // namespace streamrelay
