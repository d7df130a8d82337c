"""The entity-script server's side of a fake domain's 'S' node, standard library only.

Written from the packet layouts (integers little-endian, UUIDs as 16 bytes, strings as a u32 byte
count then UTF-8):
  75 status question:  message ID u32, entity ID
  76 status reply:     message ID u32, known flag u8; when known: status i32, error text (string)
  77 reload:           entity ID
  92 method call:      entity ID, method (string), parameter count u16, the parameters (strings)

Prints one line per packet ("status-request id=1 entity=... hmac=ok", "reload ...", "call ...")
and one per reply sent ("status-reply id=... bytes=..."). Commands (after "script" on the domain's
stdin):
  status <entity> <status> [<error text>]   what the next questions about that entity hear
  mode normal|silent|wrong-id|truncate <n>  answer, stay silent, answer under another message ID,
                                            or send only the first n bytes of each reply
Entities with no status set are answered with the known flag 0.
"""

import struct
import uuid

TYPES = {
    "EntityScriptGetStatus": (75, 22, True, True),
    "EntityScriptGetStatusReply": (76, 22, True, True),
    "ReloadEntityServerScript": (77, 22, True, True),
    "EntityScriptCallMethod": (92, 19, True, True),
}


def read_string(payload, at):
    if at + 4 > len(payload):
        raise ValueError("string length past the end")
    (length,) = struct.unpack_from("<I", payload, at)
    at += 4
    if at + length > len(payload):
        raise ValueError("string past the end")
    return payload[at:at + length].decode("utf-8"), at + length


def string(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + data


class EntityScriptServer:
    def __init__(self, emit):
        self.emit = emit
        self.statuses = {}
        self.mode, self.cut = "normal", 0

    def handle(self, name, payload, hmac_ok, reply):
        verdict = "ok" if hmac_ok else "bad"
        if name == "EntityScriptGetStatus":
            if len(payload) != 20:
                raise ValueError("status question of %d bytes" % len(payload))
            (message_id,) = struct.unpack_from("<I", payload)
            entity = uuid.UUID(bytes=payload[4:20])
            self.emit("status-request id=%d entity=%s hmac=%s" % (message_id, entity, verdict))
            self.answer(message_id, entity, reply)
        elif name == "ReloadEntityServerScript":
            if len(payload) != 16:
                raise ValueError("reload of %d bytes" % len(payload))
            self.emit("reload entity=%s hmac=%s" % (uuid.UUID(bytes=payload), verdict))
        elif name == "EntityScriptCallMethod":
            if len(payload) < 16:
                raise ValueError("method call of %d bytes" % len(payload))
            entity = uuid.UUID(bytes=payload[:16])
            method, at = read_string(payload, 16)
            if at + 2 > len(payload):
                raise ValueError("parameter count past the end")
            (count,) = struct.unpack_from("<H", payload, at)
            at += 2
            params = []
            for _ in range(count):
                param, at = read_string(payload, at)
                params.append(param)
            if at != len(payload):
                raise ValueError("trailing bytes")
            self.emit("call entity=%s method=%s count=%d params=%s hmac=%s"
                      % (entity, method, count, "|".join(params), verdict))

    def answer(self, message_id, entity, reply):
        if self.mode == "silent":
            return
        if self.mode == "wrong-id":
            message_id += 1000
        if entity in self.statuses:
            status, error = self.statuses[entity]
            body = struct.pack("<IBi", message_id, 1, status) + string(error)
        else:
            body = struct.pack("<IB", message_id, 0)
        if self.mode == "truncate":
            body = body[:self.cut]
        reply("EntityScriptGetStatusReply", body)
        self.emit("status-reply id=%d bytes=%d" % (message_id, len(body)))

    def command(self, words):
        if words[0] == "status":
            self.statuses[uuid.UUID(words[1])] = (int(words[2]), " ".join(words[3:]))
        elif words[0] == "mode":
            self.mode = words[1]
            self.cut = int(words[2]) if len(words) > 2 else 0
