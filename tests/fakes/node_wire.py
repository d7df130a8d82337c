"""Node-layer wire format for the Python fakes, standard library only (struct, hmac, hashlib).

Written from the protocol description, never from the client's code:

Transport header (little-endian 32-bit word): bit 31 control, bit 30 reliable, bit 29 part of a
message (two more words follow), bits 27-28 obfuscation level, bits 0-26 sequence number.
Node-layer header after it: type (u8), version (u8); sourced types add the sender's local ID
(u16 LE); sourced, verified types add a 16-byte HMAC-MD5 of the payload, keyed with the 16 bytes
(RFC 4122 order) of the connection secret.

Domain and ICE payloads use Qt's data-stream form: big-endian integers, UUIDs as 16 bytes,
QString as u32 byte count + UTF-16BE (0xFFFFFFFF for a null string), QByteArray as u32 length +
bytes (0xFFFFFFFF for null), bool as one byte, an address as the protocol byte (0 IPv4 followed by
the u32 address, -1 none) then a 16-bit port.
"""
import hashlib
import hmac
import socket
import struct
import uuid

# type: (version, sourced, verified)
TYPES = {
    "DomainList": (2, 25, False, False),
    "Ping": (3, 18, True, True),
    "PingReply": (4, 22, True, True),
    "DomainListRequest": (13, 23, True, False),
    "DomainConnectionDenied": (16, 19, False, False),
    "DomainServerPathQuery": (19, 22, False, False),
    "DomainServerPathResponse": (20, 22, False, False),
    "DomainServerAddedNode": (21, 19, False, False),
    "ICEServerPeerInformation": (22, 17, False, False),
    "ICEServerQuery": (23, 17, False, False),
    "DomainConnectRequest": (31, 27, False, False),
    "ICEPing": (39, 18, False, False),
    "ICEPingReply": (40, 17, False, False),
    "DomainServerConnectionToken": (46, 22, False, False),
    "DomainSettingsRequest": (47, 22, False, False),
    "DomainSettings": (48, 18, False, False),
    "DomainDisconnectRequest": (55, 22, True, False),
    "DomainServerRemovedNode": (56, 22, False, False),
    "NodeKickRequest": (67, 22, True, False),
    "UsernameFromIDRequest": (70, 22, True, False),
    "UsernameFromIDReply": (71, 22, False, False),
    "AssetGet": (49, 22, True, True),
    "AssetGetReply": (50, 22, True, True),
    "AssetUpload": (51, 22, True, True),
    "AssetUploadReply": (52, 22, True, True),
    "AssetGetInfo": (53, 22, True, True),
    "AssetGetInfoReply": (54, 22, True, True),
    "AssetMappingOperation": (61, 22, True, True),
    "AssetMappingOperationReply": (62, 22, True, True),
    "MessagesData": (57, 18, True, True),
    "MessagesSubscribe": (58, 22, True, True),
    "MessagesUnsubscribe": (59, 22, True, True),
    "KillAvatar": (5, 55, True, True),
    "AvatarData": (6, 55, True, True),
    "BulkAvatarData": (11, 55, True, True),
    "SetAvatarTraits": (25, 22, True, True),
    "AvatarIdentity": (29, 55, True, True),
    "BulkAvatarTraits": (100, 48, True, True),
    "BulkAvatarTraitsAck": (102, 48, True, True),
}
HANDSHAKE, HANDSHAKE_ACK, ACK = 1, 2, 0
BY_NUMBER = {number: (name, version, sourced, verified) for name, (number, version, sourced, verified) in TYPES.items()}


class Packet:
    def __init__(self, type_name, version, source_id, hash_bytes, payload, covered, reliable, control):
        self.type_name, self.version, self.source_id = type_name, version, source_id
        self.hash, self.payload, self.covered = hash_bytes, payload, covered
        self.reliable, self.control = reliable, control
        self.sequence = 0
        self.control_type = None
        self.message = None  # (message number, position, part number) of a message part


def parse(datagram):
    """A received datagram as a Packet, or None when it is no node-layer packet we know."""
    if len(datagram) < 4:
        return None
    word = struct.unpack_from("<I", datagram)[0]
    if word & (1 << 31):
        packet = Packet(None, 0, 0, b"", datagram[4:], b"", False, True)
        packet.control_type = (word >> 16) & 0x7FFF
        return packet
    if (word >> 27) & 3:
        return None  # resent and scrambled: the fakes never need those
    header = 12 if word & (1 << 29) else 4
    if len(datagram) < header + 2:
        return None
    number, version = datagram[header], datagram[header + 1]
    name, _, sourced, verified = BY_NUMBER.get(number, (None, 0, False, False))
    if name is None:
        return None
    offset = header + 2
    source_id = 0
    hash_bytes = b""
    if sourced:
        if len(datagram) < offset + 2:
            return None
        source_id = struct.unpack_from("<H", datagram, offset)[0]
        offset += 2
        if verified:
            if len(datagram) < offset + 16:
                return None
            hash_bytes = datagram[offset:offset + 16]
            offset += 16
    packet = Packet(name, version, source_id, hash_bytes, datagram[offset:], datagram[offset:],
                    bool(word & (1 << 30)), False)
    packet.sequence = word & 0x07FFFFFF
    if header == 12:
        message_word, part = struct.unpack_from("<II", datagram, 4)
        packet.message = (message_word & 0x3FFFFFFF, message_word >> 30, part)
    return packet


def control(control_type, payload=b""):
    return struct.pack("<I", (1 << 31) | (control_type << 16)) + payload


def build(type_name, payload, source_id=0, secret=None, sequence=0):
    number, version, sourced, verified = TYPES[type_name]
    out = struct.pack("<I", sequence & 0x07FFFFFF) + bytes([number, version])
    if sourced:
        out += struct.pack("<H", source_id)
        if verified:
            out += hmac_md5(secret, payload) if secret else b"\0" * 16
    return out + payload


ONLY, LAST, FIRST, MIDDLE = 0, 1, 2, 3


def build_message(type_name, payload, part_size, source_id, secret, first_sequence, message_number):
    """A reliable message cut into parts of part_size bytes: one datagram per part, each a whole
    node-layer packet whose transport header carries the message number, position and part number."""
    pieces = [payload[i:i + part_size] for i in range(0, len(payload), part_size)] or [b""]
    datagrams = []
    for index, piece in enumerate(pieces):
        if len(pieces) == 1:
            position = ONLY
        else:
            position = FIRST if index == 0 else LAST if index == len(pieces) - 1 else MIDDLE
        packet = build(type_name, piece, source_id, secret)
        word = (1 << 30) | (1 << 29) | ((first_sequence + index) & 0x07FFFFFF)
        header = struct.pack("<III", word, (message_number & 0x3FFFFFFF) | (position << 30), index)
        datagrams.append(header + packet[4:])
    return datagrams


def hmac_md5(secret, payload):
    return hmac.new(secret.bytes, payload, hashlib.md5).digest()


class Reader:
    """Qt data-stream reader (big-endian)."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("short payload")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def i8(self):
        return struct.unpack(">b", self.take(1))[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def i32(self):
        return struct.unpack(">i", self.take(4))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def i64(self):
        return struct.unpack(">q", self.take(8))[0]

    def uuid(self):
        return uuid.UUID(bytes=self.take(16))

    def qbytes(self):
        n = self.u32()
        return None if n == 0xFFFFFFFF else self.take(n)

    def qstring(self):
        n = self.u32()
        return None if n == 0xFFFFFFFF else self.take(n).decode("utf-16-be")

    def address(self):
        protocol = self.i8()
        host = None
        if protocol == 0:
            host = socket.inet_ntoa(struct.pack(">I", self.u32()))
        elif protocol != -1:
            raise ValueError("unexpected address protocol %d" % protocol)
        port = self.u16()
        return host, port

    def at_end(self):
        return self.pos >= len(self.data)


def qstring(text):
    if text is None:
        return struct.pack(">I", 0xFFFFFFFF)
    raw = text.encode("utf-16-be")
    return struct.pack(">I", len(raw)) + raw


def address(host, port):
    if host is None:
        return struct.pack(">bH", -1, port)
    return struct.pack(">bI", 0, struct.unpack(">I", socket.inet_aton(host))[0]) + struct.pack(">H", port)


def node_record(node_type, node_id, public, local, permissions, local_id, secret):
    return (struct.pack(">b", ord(node_type)) + node_id.bytes + struct.pack(">b", 1) + address(*public)
            + struct.pack(">b", 1) + address(*local) + struct.pack(">i?H", permissions, False, local_id)
            + secret.bytes)
