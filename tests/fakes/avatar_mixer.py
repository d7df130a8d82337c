"""The avatar mixer's side of the fake domain (node 'W'), standard library only.

Written from the avatar packets' wire tables, never from the client's code. Payload integers are
little-endian and IDs 16 bytes in RFC 4122 order, except identities, which are Qt data-stream
records (big-endian; QString as u32 byte count and UTF-16BE).

What the client sends is printed as one event line each:
  avatar-data seq=<n> mask=0x<hex> size=<record bytes> position=<x>,<y>,<z>|none
  identity session=<uuid> seq=<n> name=<display name> flags=<n>
  traits version=<n> <type>:<size>[:<instance>] ...   (size -1: a deletion)
  trait-model-url <url>
  traits-ack <sequence> ok|stale
Every avatar record received is relayed back as BulkAvatarData under the relay ID, followed by a
synthetic avatar (the golden fixture with nine joints). Commands ("avatar <what> ...", with a last
word "from=<type>" to send from another node of the domain):
  identity <name> <seq> <flags>   an AvatarIdentity for the relayed avatar
  kill <reason> [relay|synthetic|null|own]
  traits <version> <model url>    BulkAvatarTraits for the relayed avatar (acknowledgment checked)
  override <model url>            SetAvatarTraits back to the client at its last model-URL version
"""
import struct
import uuid

import avatar_record
import node_wire as wire

MODEL_URL_TRAIT, SKELETON_TRAIT, TRAIT_LIST_END = 0, 1, 0xFF


class AvatarMixer:
    def __init__(self, emit):
        self.emit = emit
        self.relay_id, self.synthetic_id = uuid.uuid4(), uuid.uuid4()
        self.client = None
        self.own_session = None
        self.traits_sequence = 0
        self.last_model_url_version = None

    def ids_line(self):
        return "avatars relay=%s synthetic=%s" % (self.relay_id, self.synthetic_id)

    # --- from the client
    def handle(self, name, payload, reply):
        """reply(type_name, payload) sends from this node; returns False for other packet types."""
        if name == "AvatarData":
            self.on_avatar_data(payload, reply)
        elif name == "AvatarIdentity":
            self.on_identity(payload)
        elif name == "SetAvatarTraits":
            self.on_traits(payload)
        elif name == "BulkAvatarTraitsAck":
            if len(payload) != 8:
                self.emit("malformed BulkAvatarTraitsAck")
                return True
            sequence = struct.unpack("<Q", payload)[0]
            self.emit("traits-ack %d %s" % (sequence, "ok" if sequence == self.traits_sequence else "stale"))
        else:
            return False
        return True

    def on_avatar_data(self, payload, reply):
        if len(payload) < 4:
            self.emit("malformed AvatarData")
            return
        sequence, mask = struct.unpack_from("<HH", payload)
        record = payload[2:]
        position = "none"
        if mask & 0x0001 and len(record) >= 14:
            position = "%g,%g,%g" % struct.unpack_from("<fff", record, 2)
        self.emit("avatar-data seq=%d mask=0x%04x size=%d position=%s" % (sequence, mask, len(record), position))
        synthetic = avatar_record.send_everything(avatar_record.FIXTURE, 9)
        reply("BulkAvatarData", self.relay_id.bytes + record + self.synthetic_id.bytes + synthetic)

    def on_identity(self, payload):
        r = wire.Reader(payload)
        try:
            while not r.at_end():
                session = r.uuid()
                sequence = r.i32()
                name = r.qstring()
                r.qstring()
                flags = r.i32()
                self.own_session = session
                self.emit("identity session=%s seq=%d name=%s flags=%d" % (session, sequence, name, flags))
        except ValueError as error:
            self.emit("malformed AvatarIdentity %s" % error)

    def on_traits(self, payload):
        if len(payload) < 4:
            self.emit("malformed SetAvatarTraits")
            return
        version = struct.unpack_from("<i", payload)[0]
        offset, records = 4, []
        while offset < len(payload):
            kind = payload[offset]
            offset += 1
            instance = None
            if kind > SKELETON_TRAIT:
                instance = uuid.UUID(bytes=payload[offset:offset + 16])
                offset += 16
            if offset + 2 > len(payload):
                self.emit("malformed SetAvatarTraits")
                return
            size = struct.unpack_from("<h", payload, offset)[0]
            offset += 2
            value = payload[offset:offset + max(size, 0)]
            offset += max(size, 0)
            if kind == MODEL_URL_TRAIT:
                self.last_model_url_version = version
                self.emit("trait-model-url %s" % value.decode("utf-8"))
            records.append("%d:%d" % (kind, size) + (":%s" % instance if instance else ""))
        self.emit("traits version=%d %s" % (version, " ".join(records)))

    # --- commands
    def command(self, words, send):
        """send(type_name, payload) goes to the client from the chosen node."""
        what = words[0]
        if what == "identity":
            name, sequence, flags = words[1], int(words[2]), int(words[3])
            payload = (self.relay_id.bytes + struct.pack(">i", sequence) + wire.qstring(name) + wire.qstring("")
                       + struct.pack(">i", flags))
            send("AvatarIdentity", payload)
        elif what == "kill":
            reason = int(words[1])
            target = words[2] if len(words) > 2 else "relay"
            ids = {"relay": self.relay_id, "synthetic": self.synthetic_id, "null": uuid.UUID(int=0),
                   "own": self.own_session or uuid.UUID(int=0)}
            send("KillAvatar", ids[target].bytes + bytes([reason]))
        elif what == "traits":
            version, url = int(words[1]), words[2].encode("utf-8")
            self.traits_sequence += 1
            block = (self.relay_id.bytes + bytes([MODEL_URL_TRAIT]) + struct.pack("<ih", version, len(url)) + url
                     + bytes([TRAIT_LIST_END]))
            send("BulkAvatarTraits", struct.pack("<Q", self.traits_sequence) + block)
        elif what == "override":
            url = words[1].encode("utf-8")
            version = self.last_model_url_version if self.last_model_url_version is not None else 0
            send("SetAvatarTraits", bytes([MODEL_URL_TRAIT]) + struct.pack("<ih", version, len(url)) + url)
