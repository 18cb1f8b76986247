// The gateway query for the download URL: one UDP datagram of type 800 and up
// to five tries.
#pragma once

#include <cstdint>
#include <string>

// IPv4 address in network order of a dotted address or a host name (its
// first address); 0xFFFFFFFF when neither works.
uint32_t ResolveHost(const std::wstring& name);

// Asks the gateway at host:port. True when it sent an update reply (result
// 0xF830 or 0xF831); url is then its URL (empty when the reply carries none).
// Each try waits replyWaitMs for the gateway's reply.
bool QueryUpdateUrl(const std::wstring& host, uint16_t port, std::wstring& url, uint32_t replyWaitMs = 500);
