// One entry of the server list. On the wire it is 17 packed bytes:
//   0 u16 id, 2 u8 kind, 3 u32 IPv4 (network order), 7 u16 port,
//   9 u16 group, 11 u16 rank in group, 13 u16 network class, 15 u16 unused.
// In memory the port is in host order and the address in network order.
#pragma once

#include <cstdint>

struct ServerNodeRecord
{
    uint16_t m_id = 0;
    uint8_t m_kind = 0; // 1 registration, 2 stream, 3 file
    uint32_t m_ip = 0;  // network order
    uint16_t m_port = 0;
    uint16_t m_group = 0;
    uint16_t m_rank = 0;
    uint16_t m_netClass = 0;
    uint16_t m_reserved = 0;

    static constexpr uint8_t kRegistration = 1;
    static constexpr uint8_t kStream = 2;
    static constexpr uint8_t kFile = 3;
    static constexpr unsigned kWireSize = 17;
};
