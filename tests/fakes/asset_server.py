#!/usr/bin/python3
"""Fake asset server for the asset-client tests, standard library only (struct + socket).

Until the node layer exists it speaks over one TCP connection on 127.0.0.1, in frames that stand
for node-layer packets:
  client -> server: type (u8), payload length (u32 LE), payload
  server -> client: type (u8), flags (u8: 1 first packet of a message, 2 last), length (u32 LE), bytes
Payloads are the asset-server packets byte for byte (little-endian integers, 32-byte raw SHA-256
hashes, strings as u32 length + UTF-8). A reply message is cut into packets of --packet bytes.

Prints its port on the first line, serves one client at a time, ends when stdin closes.

Control frames from the client (type 0xF0, payload one byte):
  1  close the connection after the first packet of the next AssetGetReply (node killed)
"""
import argparse
import hashlib
import socket
import struct
import sys
import threading

ASSET_GET, ASSET_GET_REPLY, ASSET_UPLOAD, ASSET_UPLOAD_REPLY = 49, 50, 51, 52
MAPPING_OP, MAPPING_REPLY = 61, 62
CONTROL = 0xF0

NO_ERROR, NOT_FOUND, INVALID_RANGE, TOO_LARGE, PERMISSION_DENIED = 0, 1, 2, 3, 4


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short payload")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def i64(self):
        return struct.unpack("<q", self.take(8))[0]

    def string(self):
        return self.take(self.u32()).decode("utf-8")


def string(text):
    raw = text.encode("utf-8")
    return struct.pack("<I", len(raw)) + raw


class Server:
    def __init__(self, args):
        self.args = args
        self.assets = {}
        self.mappings = {}
        self.redirects = dict(item.split("=", 1) for item in args.redirect)
        self.kill_next_download = False

    def slice(self, data, start, end):
        """The ByteRange rules: start inclusive, end exclusive, negative start counts from the end."""
        if end < 0 or (end != 0 and end < start) or (start < 0 and end != 0):
            return None
        if start < 0 or start < end:
            if start < 0:
                return data[max(0, len(data) + start):]
            if end > len(data):
                return None
            return data[start:end]
        if start > len(data):
            return None
        return data

    def handle(self, kind, payload):
        """A list of (type, reply payload), or a special marker for a kill."""
        r = Reader(payload)
        if kind == CONTROL:
            if r.u8() == 1:
                self.kill_next_download = True
            return []
        if kind == ASSET_GET:
            message_id, digest, start, end = r.u32(), r.take(32), r.i64(), r.i64()
            data = self.assets.get(digest)
            if data is None:
                return [(ASSET_GET_REPLY, digest + struct.pack("<IB", message_id, NOT_FOUND))]
            part = self.slice(data, start, end)
            if part is None:
                return [(ASSET_GET_REPLY, digest + struct.pack("<IB", message_id, INVALID_RANGE))]
            return [(ASSET_GET_REPLY, digest + struct.pack("<IBq", message_id, NO_ERROR, len(part)) + part)]
        if kind == ASSET_UPLOAD:
            message_id, size = r.u32(), r.u64()
            data = r.take(size)
            if size > self.args.max_upload:
                return [(ASSET_UPLOAD_REPLY, struct.pack("<IB", message_id, TOO_LARGE))]
            digest = hashlib.sha256(data).digest()
            self.assets[digest] = data
            if self.args.wrong_upload_hash:
                digest = hashlib.sha256(data + b"!").digest()
            return [(ASSET_UPLOAD_REPLY, struct.pack("<IB", message_id, NO_ERROR) + digest)]
        if kind == MAPPING_OP:
            message_id, op = r.u32(), r.u8()
            head = struct.pack("<I", message_id)
            if op == 0:
                path = r.string()
                target = self.redirects.get(path, path)
                if target not in self.mappings:
                    return [(MAPPING_REPLY, head + bytes([NOT_FOUND]))]
                body = self.mappings[target]
                body += bytes([1]) + string(target) if target != path else bytes([0])
                return [(MAPPING_REPLY, head + bytes([NO_ERROR]) + body)]
            if op == 1:
                body = struct.pack("<i", len(self.mappings))
                for path, digest in sorted(self.mappings.items()):
                    failed = path.endswith(".err")
                    body += string(path) + digest + struct.pack("<I", 5 if failed else 4)
                    if failed:
                        body += string("bake failed")
                return [(MAPPING_REPLY, head + bytes([NO_ERROR]) + body)]
            if self.args.read_only:
                return [(MAPPING_REPLY, head + bytes([PERMISSION_DENIED]))]
            if op == 2:
                path, digest = r.string(), r.take(32)
                self.mappings[path] = digest
            elif op == 3:
                for _ in range(r.u32()):
                    self.mappings.pop(r.string(), None)
            elif op == 4:
                old, new = r.string(), r.string()
                if old not in self.mappings:
                    return [(MAPPING_REPLY, head + bytes([NOT_FOUND]))]
                self.mappings[new] = self.mappings.pop(old)
            elif op == 5:
                r.u8()
                for _ in range(r.u32()):
                    r.string()
            return [(MAPPING_REPLY, head + bytes([NO_ERROR]))]
        return []

    def serve(self, conn):
        buffered = b""
        while True:
            chunk = conn.recv(1 << 16)
            if not chunk:
                return
            buffered += chunk
            while len(buffered) >= 5:
                kind, length = struct.unpack("<BI", buffered[:5])
                if len(buffered) < 5 + length:
                    break
                payload, buffered = buffered[5:5 + length], buffered[5 + length:]
                for reply_type, reply in self.handle(kind, payload):
                    if not self.send_message(conn, reply_type, reply):
                        conn.close()
                        return

    def send_message(self, conn, kind, payload):
        size = self.args.packet
        pieces = [payload[i:i + size] for i in range(0, len(payload), size)] or [b""]
        kill = kind == ASSET_GET_REPLY and self.kill_next_download and len(pieces) > 1
        out = []
        for index, piece in enumerate(pieces):
            flags = (1 if index == 0 else 0) | (2 if index == len(pieces) - 1 else 0)
            out.append(struct.pack("<BBI", kind, flags, len(piece)) + piece)
            if kill:
                self.kill_next_download = False
                conn.sendall(b"".join(out))
                return False
        conn.sendall(b"".join(out))
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--packet", type=int, default=1452)
    parser.add_argument("--max-upload", type=int, default=1 << 30)
    parser.add_argument("--read-only", action="store_true")
    parser.add_argument("--wrong-upload-hash", action="store_true")
    parser.add_argument("--redirect", action="append", default=[], help="/from=/to")
    args = parser.parse_args()
    server = Server(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            try:
                server.serve(conn)
            except (OSError, ValueError):
                pass
            finally:
                conn.close()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()
    listener.close()


if __name__ == "__main__":
    main()
