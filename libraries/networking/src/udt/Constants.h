#pragma once

// Sizes shared by every layer of the transport.

#include <cstdint>

namespace udt {

// The whole datagram, transport header included.
static constexpr int MAX_PACKET_SIZE = 1464;
// Allowance for the IPv4 and UDP headers in wire sizes.
static constexpr int UDP_IPV4_HEADER_SIZE = 28;
static constexpr int UDT_RECEIVE_BUFFER_SIZE = 1048576;
static constexpr int UDT_SEND_BUFFER_SIZE = 1048576;

} // namespace udt
