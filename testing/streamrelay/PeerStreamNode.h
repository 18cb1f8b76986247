// The relay as the test peer's stream node: one node on the peer's address,
// named as the stream node of the peer's server list, whose members are the
// users the peer's registration server has joined to each room.
#pragma once

#include <cstdint>

namespace testpeer {
class CTestPeer;
}

namespace streamrelay {

class CStreamRelay;

// Adds the node and points the peer's server list at it; the node's port, 0
// when it could not be bound (the list is then left as it was). The relay
// must stop before the peer does.
uint16_t ServeAsPeerStreamNode(CStreamRelay& relay, testpeer::CTestPeer& peer);

} // namespace streamrelay
