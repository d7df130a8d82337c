#!/usr/bin/python3
"""Fake domain server with fake mixers, standard library only (node_wire.py holds the format).

Prints its UDP port on the first line, then one event line per thing the client did
("connect-request key=value ...", "list-request", "ping M 1 hmac=ok", "disconnect", ...), and
takes commands on stdin, one a line:
  remove <type>       tell the client the mixer of that type is gone
  new-session         give the client a new session UUID and local ID in the next list
  silence / answer    stop / resume answering check-ins
  refuse <code> <reason> [<extra>]   refuse every connect request from now on
  path <path> <viewpoint>            answer path queries (none are answered by default)
  avatar ...                         the avatar mixer's commands (avatar_mixer.py)
  script ...                         the entity-script server's commands (entity_script_server.py)
The mixer of type M also plays the audio mixer (audio_mixer.py). Ends when stdin closes. Binds
127.0.0.1 only.
"""
import argparse
import json
import os
import selectors
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import uuid
import zlib

import asset_server
import avatar_mixer
import audio_mixer
import entity_script_server
import node_wire as wire

for extra in (audio_mixer.TYPES, entity_script_server.TYPES):
    wire.TYPES.update(extra)
    wire.BY_NUMBER.update({number: (name, version, sourced, verified)
                           for name, (number, version, sourced, verified) in extra.items()})

LOCK = threading.Lock()
# Asset replies longer than this travel as a message in parts of this size.
ASSET_PART_SIZE = 1000


def emit(line):
    with LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def accept_reliable(sock, packet, sender, seen):
    """Enough of the reliable transport for the client's sends: its handshake is answered and every
    reliable packet acknowledged once. False for what is not a new node-layer packet."""
    if packet.control:
        if packet.control_type == wire.HANDSHAKE and len(packet.payload) >= 4:
            sock.sendto(wire.control(wire.HANDSHAKE_ACK, packet.payload[:4]), sender)
        return False
    if packet.reliable:
        sock.sendto(wire.control(wire.ACK, struct.pack("<I", (packet.sequence + 1) & 0x07FFFFFF)), sender)
        if (sender, packet.sequence) in seen:
            return False
        seen.add((sender, packet.sequence))
    return True


class Mixer:
    def __init__(self, node_type, local_id, audio_trace=""):
        self.type, self.local_id = node_type, local_id
        self.id, self.secret = uuid.uuid4(), uuid.uuid4()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.seen, self.parts, self.channels = set(), {}, set()
        # What this node has sent reliably: its handshake, next sequence number and message number.
        self.handshaken, self.sequence, self.message_number = False, 0, 0
        # An asset server ("A") keeps its assets and mappings as the TCP asset fake does.
        self.assets = asset_server.Server(argparse.Namespace(redirect=[], max_upload=1 << 20, wrong_upload_hash=False,
                                                             read_only=False, packet=1 << 20))
        # The audio mixer ("M") answers the audio client's packets.
        self.audio = audio_mixer.AudioMixer(emit, audio_trace) if node_type == "M" else None
        # The entity-script server ("S") answers status questions and records reloads and calls.
        self.scripts = entity_script_server.EntityScriptServer(emit) if node_type == "S" else None

    def record(self, public_host="127.0.0.1"):
        return wire.node_record(self.type, self.id, (public_host, self.port), ("127.0.0.1", self.port), 0,
                                self.local_id, self.secret)


class Domain:
    def __init__(self, args):
        self.args = args
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.domain_id = uuid.UUID(args.domain_id) if args.domain_id else uuid.uuid4()
        self.domain_local_id = 1
        self.session_id, self.session_local_id = uuid.uuid4(), 100
        self.mixers = [Mixer(t, 10 + i, args.audio_trace)
                       for i, t in enumerate(args.mixers.split(",") if args.mixers else [])]
        self.token = None
        self.silent = False
        self.refusal = None
        if args.refuse:
            code, reason, extra = (args.refuse.split("|", 2) + ["", ""])[:3]
            self.refusal = (int(code), reason, extra)
        self.paths = {}
        self.connected_client = None
        self.seen = set()
        self.avatars = avatar_mixer.AvatarMixer(emit)
        self.avatar_client = None

    def send(self, type_name, payload, to, sock=None, source_id=0, secret=None):
        (sock or self.sock).sendto(wire.build(type_name, payload, source_id, secret), to)

    # --- the domain's own socket
    def on_domain(self, data, sender):
        packet = wire.parse(data)
        if packet is None or not accept_reliable(self.sock, packet, sender, self.seen):
            return
        name = packet.type_name
        try:
            if name == "DomainConnectRequest":
                self.on_connect_request(packet, sender)
            elif name == "DomainListRequest":
                self.on_list_request(packet, sender)
            elif name == "DomainDisconnectRequest":
                emit("disconnect")
            elif name == "ICEPing":
                ping_type = packet.payload[16] if len(packet.payload) > 16 else 0
                emit("ice-ping %d" % ping_type)
                self.send("ICEPingReply", self.domain_id.bytes + bytes([ping_type]), sender)
            elif name == "DomainServerPathQuery":
                self.on_path_query(packet, sender)
            elif name == "DomainSettingsRequest":
                emit("settings-request %d" % packet.payload[0])
                settings = json.dumps({"version": self.args.settings_version}).encode()
                self.send("DomainSettings", settings, sender)
            elif name == "NodeKickRequest":
                emit("kick %s" % uuid.UUID(bytes=packet.payload[:16]))
            elif name == "UsernameFromIDRequest":
                node = uuid.UUID(bytes=packet.payload[:16])
                name_bytes = b"someone"
                self.send("UsernameFromIDReply", node.bytes + struct.pack("<I", len(name_bytes)) + name_bytes
                          + uuid.uuid4().bytes + b"\x01", sender)
        except ValueError as error:
            emit("malformed %s %s" % (name, error))

    def on_connect_request(self, packet, sender):
        r = wire.Reader(packet.payload)
        connect_uuid = r.uuid()
        signature = r.qbytes()
        hardware = r.qstring()
        fingerprint = r.uuid()
        system_info = r.qbytes()
        reason = r.i32()
        uptime = r.i64()
        fields = self.common_fields(r)
        username = r.qstring()
        user_signature = r.qbytes()
        domain_user = domain_token = None
        if not r.at_end():
            domain_user, domain_token = r.qstring(), r.qstring()
        if not r.at_end():
            raise ValueError("trailing bytes")
        info = "null"
        if system_info is not None:
            profile = json.loads(zlib.decompress(system_info[4:]).decode("utf-8"))
            needed = {"computer", "memory", "cpus", "gpus", "displays", "nics"}
            info = "ok" if needed <= set(profile) else "missing"
        verdict = "none"
        if user_signature and self.token is not None and self.args.public_key:
            verdict = "valid" if self.verify(username, user_signature) else "invalid"
        emit("connect-request connect_uuid=%s reason=%d owner=%s types=%s sysinfo=%s signature_len=%d "
             "fingerprint=%s username=%s user_signature=%s domain_user=%s domain_token=%s place=%s uptime=%d"
             % (connect_uuid, reason, fields["owner"], "".join(sorted(fields["types"])), info,
                len(signature or b""), "set" if fingerprint.int else "null", username, verdict, domain_user,
                domain_token, fields["place"], uptime))
        if self.refusal:
            code, text, extra = self.refusal
            raw, raw_extra = text.encode(), extra.encode()
            self.send("DomainConnectionDenied", bytes([code]) + struct.pack("<H", len(raw)) + raw
                      + struct.pack("<H", len(raw_extra)) + raw_extra, sender)
            return
        if self.args.token:
            if self.token is None:
                self.token = uuid.uuid4()
                emit("token-sent")
                self.send("DomainServerConnectionToken", self.token.bytes, sender)
                return
            if verdict != "valid":
                return
        self.connected_client = sender
        self.send_list(sender, fields["time"], True)

    def common_fields(self, r):
        fields = {"time": r.i64(), "owner": chr(r.i8() & 0xFF)}
        r.i8()
        fields["public"] = r.address()
        r.i8()
        fields["local"] = r.address()
        count = r.i32()
        if count < 0 or count > 64:
            raise ValueError("bad interest count")
        fields["types"] = [chr(r.i8() & 0xFF) for _ in range(count)]
        fields["place"] = r.qstring()
        return fields

    def on_list_request(self, packet, sender):
        r = wire.Reader(packet.payload)
        fields = self.common_fields(r)
        emit("list-request source=%d" % packet.source_id)
        if not self.silent:
            self.send_list(sender, fields["time"], False)

    def send_list(self, to, request_time, new_connection):
        now = int(time.time() * 1e6)
        payload = (self.domain_id.bytes + struct.pack(">H", self.domain_local_id) + self.session_id.bytes
                   + struct.pack(">Hi?QQQ?", self.session_local_id, self.args.permissions, self.args.hmac,
                                 request_time & 0xFFFFFFFFFFFFFFFF, now, 50, new_connection))
        for mixer in self.mixers:
            payload += mixer.record()
        emit("list-sent nodes=%d" % len(self.mixers))
        self.send("DomainList", payload, to)

    def on_path_query(self, packet, sender):
        size = struct.unpack_from("<H", packet.payload)[0]
        path = packet.payload[2:2 + size].decode()
        emit("path-query %s" % path)
        if path in self.paths:
            raw_path, raw_view = path.encode(), self.paths[path].encode()
            self.send("DomainServerPathResponse", struct.pack("<H", len(raw_path)) + raw_path
                      + struct.pack("<H", len(raw_view)) + raw_view, sender)

    def verify(self, username, signature):
        data = username.lower().encode("utf-8") + self.token.bytes
        with tempfile.TemporaryDirectory() as folder:
            data_path, sig_path = os.path.join(folder, "data"), os.path.join(folder, "sig")
            open(data_path, "wb").write(data)
            open(sig_path, "wb").write(signature)
            result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", self.args.public_key, "-signature",
                                     sig_path, data_path], capture_output=True)
            return result.returncode == 0

    # --- a mixer's socket
    def on_mixer(self, mixer, data, sender):
        packet = wire.parse(data)
        if packet is None and len(data) >= 4:
            # Reliable packets of types the fake ignores (the ignore-radius state, ...) are still
            # acknowledged, or the client's ordered sends behind them would wait for ever.
            word = struct.unpack_from("<I", data)[0]
            if not word & (1 << 31) and word & (1 << 30):
                mixer.sock.sendto(wire.control(wire.ACK, struct.pack("<I", (word + 1) & 0x07FFFFFF)), sender)
            return
        if packet is None or not accept_reliable(mixer.sock, packet, sender, mixer.seen):
            return
        if packet.type_name in ("MessagesData", "MessagesSubscribe", "MessagesUnsubscribe"):
            self.on_messages(mixer, packet, sender)
            return
        if packet.type_name in ("AssetGet", "AssetGetInfo", "AssetUpload", "AssetMappingOperation"):
            self.on_asset(mixer, packet, sender)
            return
        if mixer.scripts and packet.type_name in entity_script_server.TYPES:
            self.on_scripts(mixer, packet, sender)
            return
        if mixer.type == "W" and packet.type_name != "Ping":
            payload = self.whole_message(mixer, packet)
            if payload is not None:
                self.avatar_client = sender
                self.avatars.handle(packet.type_name, payload,
                                    lambda name, body: self.send(name, body, sender, mixer.sock, mixer.local_id,
                                                                 mixer.secret))
        if mixer.audio and packet.type_name in audio_mixer.TYPES:
            mixer.audio.handle(packet, lambda name, payload: self.send(name, payload, sender, mixer.sock,
                                                                       mixer.local_id, mixer.secret))
            return
        if packet.type_name != "Ping":
            return
        if len(packet.payload) < 17:
            emit("malformed Ping")
            return
        ok = wire.hmac_md5(mixer.secret, packet.payload) == packet.hash
        ping_type = packet.payload[0]
        emit("ping %s %d hmac=%s source=%d" % (mixer.type, ping_type, "ok" if ok else "bad", packet.source_id))
        reply = bytes([ping_type]) + packet.payload[1:9] + struct.pack("<q", int(time.time() * 1e6))
        self.send("PingReply", reply, sender, mixer.sock, mixer.local_id, mixer.secret)

    @staticmethod
    def whole_message(mixer, packet):
        """The payload of a whole message, or None while parts of it are still missing."""
        if packet.message is None or packet.message[1] == 0:
            return packet.payload
        # Parts of a longer message: joined by message number, in part order.
        number, position, part = packet.message
        parts = mixer.parts.setdefault(number, {})
        parts[part] = packet.payload
        if position != 1:  # not the last part
            return None
        payload = b"".join(parts[i] for i in sorted(parts))
        del mixer.parts[number]
        return payload

    def on_asset(self, mixer, packet, sender):
        ok = wire.hmac_md5(mixer.secret, packet.payload) == packet.hash
        payload = self.whole_message(mixer, packet)
        if payload is None:
            return
        kind = wire.TYPES[packet.type_name][0]
        emit("asset %s %d hmac=%s" % (packet.type_name, len(payload), "ok" if ok else "bad"))
        try:
            replies = mixer.assets.handle(kind, payload)
        except ValueError:
            emit("malformed %s" % packet.type_name)
            return
        for reply_kind, reply in replies:
            name = wire.BY_NUMBER[reply_kind][0]
            if len(reply) <= ASSET_PART_SIZE:
                self.send(name, reply, sender, mixer.sock, mixer.local_id, mixer.secret)
                continue
            # Longer replies go as a reliable message, after the handshake that starts our numbers.
            if not mixer.handshaken:
                mixer.sock.sendto(wire.control(wire.HANDSHAKE, struct.pack("<I", 0)), sender)
                mixer.handshaken = True
            datagrams = wire.build_message(name, reply, ASSET_PART_SIZE, mixer.local_id, mixer.secret,
                                           mixer.sequence, mixer.message_number)
            mixer.sequence += len(datagrams)
            mixer.message_number += 1
            for datagram in datagrams:
                mixer.sock.sendto(datagram, sender)
            emit("asset-reply %s %d parts" % (name, len(datagrams)))

    def on_scripts(self, mixer, packet, sender):
        ok = wire.hmac_md5(mixer.secret, packet.payload) == packet.hash
        payload = self.whole_message(mixer, packet)
        if payload is None:
            return
        try:
            mixer.scripts.handle(packet.type_name, payload, ok, lambda name, body: self.send(
                name, body, sender, mixer.sock, mixer.local_id, mixer.secret))
        except (ValueError, UnicodeDecodeError) as error:
            emit("malformed %s %s" % (packet.type_name, error))

    def on_messages(self, mixer, packet, sender):
        ok = wire.hmac_md5(mixer.secret, packet.payload) == packet.hash
        payload = self.whole_message(mixer, packet)
        if payload is None:
            return
        if packet.type_name == "MessagesSubscribe":
            emit("subscribe %s hmac=%s" % (payload.decode(), "ok" if ok else "bad"))
            mixer.channels.add(payload.decode())
        elif packet.type_name == "MessagesUnsubscribe":
            emit("unsubscribe %s hmac=%s" % (payload.decode(), "ok" if ok else "bad"))
            mixer.channels.discard(payload.decode())
        else:
            size = struct.unpack_from("<H", payload)[0]
            channel = payload[2:2 + size].decode()
            is_text = payload[2 + size]
            length = struct.unpack_from("<I", payload, 3 + size)[0]
            message = payload[7 + size:7 + size + length]
            sender_id = uuid.UUID(bytes=payload[7 + size + length:])
            emit("message %s %d %s %d sender=%s hmac=%s" % (channel, is_text, message[:32].decode("latin-1"),
                                                            length, sender_id, "ok" if ok else "bad"))
            if channel in mixer.channels:
                self.send("MessagesData", payload, sender, mixer.sock, mixer.local_id, mixer.secret)

    # --- test commands
    def command(self, line):
        words = line.split()
        if not words:
            return
        if words[0] == "remove":
            for mixer in list(self.mixers):
                if mixer.type == words[1] and self.connected_client:
                    self.mixers.remove(mixer)
                    self.send("DomainServerRemovedNode", mixer.id.bytes, self.connected_client)
        elif words[0] == "new-session":
            self.session_id, self.session_local_id = uuid.uuid4(), self.session_local_id + 1
        elif words[0] == "silence":
            self.silent = True
        elif words[0] == "answer":
            self.silent = False
        elif words[0] == "refuse":
            self.refusal = (int(words[1]), words[2], words[3] if len(words) > 3 else "")
        elif words[0] == "path":
            self.paths[words[1]] = words[2]
        elif words[0] == "script":
            for mixer in self.mixers:
                if mixer.scripts:
                    mixer.scripts.command(words[1:])
        elif words[0] == "avatar":
            source = "W"
            if words[-1].startswith("from="):
                source = words.pop()[5:]
            to = self.avatar_client or self.connected_client
            for mixer in self.mixers:
                if mixer.type == source and to:
                    self.avatars.command(words[1:], lambda name, body, m=mixer: self.send(
                        name, body, to, m.sock, m.local_id, m.secret))
                    break
        emit("done " + words[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mixers", default="M,W")
    parser.add_argument("--permissions", type=int, default=1 | 2048)
    parser.add_argument("--hmac", type=int, default=1)
    parser.add_argument("--token", action="store_true")
    parser.add_argument("--public-key")
    parser.add_argument("--refuse")
    parser.add_argument("--domain-id")
    parser.add_argument("--settings-version", default="2.6")
    # The audio mixer's fate for each mixed frame, e.g. "send,drop,swap,send,dup".
    parser.add_argument("--audio-trace", default="")
    args = parser.parse_args()

    domain = Domain(args)
    emit(str(domain.sock.getsockname()[1]))
    for mixer in domain.mixers:
        emit("mixer %s %d %s" % (mixer.type, mixer.port, mixer.id))
    emit(domain.avatars.ids_line())

    def read_commands():
        for line in sys.stdin:
            commands.append(line.strip())
            os.write(wake_w, b"x")
        os.write(wake_w, b"q")

    commands = []
    wake_r, wake_w = os.pipe()
    selector = selectors.DefaultSelector()
    selector.register(domain.sock, selectors.EVENT_READ, ("domain", None))
    for mixer in domain.mixers:
        selector.register(mixer.sock, selectors.EVENT_READ, ("mixer", mixer))
    selector.register(wake_r, selectors.EVENT_READ, ("wake", None))
    threading.Thread(target=read_commands, daemon=True).start()
    while True:
        for key, _ in selector.select():
            kind, mixer = key.data
            if kind == "wake":
                signal = os.read(wake_r, 1)
                if signal == b"q":
                    return
                while commands:
                    domain.command(commands.pop(0))
            elif kind == "domain":
                data, sender = domain.sock.recvfrom(65536)
                domain.on_domain(data, sender)
            else:
                data, sender = mixer.sock.recvfrom(65536)
                domain.on_mixer(mixer, data, sender)


if __name__ == "__main__":
    main()
