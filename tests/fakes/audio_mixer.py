"""The audio mixer's side of a fake domain's 'M' node, standard library only.

Reads the client's microphone, statistics and codec negotiation packets field by field and prints
one line each; answers a negotiation with "pcmu" (G.711 mu-law, coded here) when offered, else "pcm";
answers every microphone frame with one mixed frame, and a statistics report with two packets
(flags 1, then 2). A mute-environment request is checked and sent back, as the mixer tells every
listener in range (here the sender is the only one); solo requests are checked and printed.
Injector frames are checked field by field and printed, as is the stop that ends each injector's
stream (a stop for a stream never heard is malformed); a frame after the stop of its stream, as a
restarted injector sends, is printed as "inject-resumed".
"""

import math
import struct
import uuid

TYPES = {
    "InjectAudio": (7, 24, True, True),
    "MixedAudio": (8, 24, True, True),
    "MicrophoneAudioNoEcho": (9, 24, True, True),
    "MicrophoneAudioWithEcho": (10, 24, True, True),
    "SilentAudioFrame": (12, 24, True, True),
    "MuteEnvironment": (17, 22, True, True),
    "AudioStreamStats": (18, 24, True, True),
    "NoisyMute": (28, 22, True, True),
    "AudioEnvironment": (36, 22, True, True),
    "NegotiateAudioFormat": (64, 22, True, True),
    "SelectedAudioFormat": (65, 22, True, True),
    "AudioSoloRequest": (101, 22, True, True),
    "StopInjector": (103, 24, True, True),
}

STATS_RECORD = 152
# The injector frame's fixed part: sequence, empty codec name, stream, stereo, loopback, position,
# orientation, position when built, 12 zero bytes, a zero double, volume byte, ignore-penumbra.
INJECT_HEADER = struct.Struct("<HI16sBB3f4f3f12s8sBB")
BIAS, CLIP = 0x84, 32635


def ulaw_encode(sample):
    sign = 0x80 if sample < 0 else 0
    magnitude = min(abs(sample), CLIP) + BIAS
    exponent = 7
    while exponent > 0 and not magnitude & (0x4000 >> (7 - exponent)):
        exponent -= 1
    mantissa = (magnitude >> (exponent + 3)) & 0x0F
    return ~(sign | (exponent << 4) | mantissa) & 0xFF


def ulaw_decode(byte):
    byte = ~byte & 0xFF
    magnitude = ((((byte & 0x0F) << 3) + BIAS) << ((byte & 0x70) >> 4)) - BIAS
    return -magnitude if byte & 0x80 else magnitude


def read_string(payload, at):
    (length,) = struct.unpack_from("<I", payload, at)
    at += 4
    if at + length > len(payload):
        raise ValueError("string past the end")
    return payload[at:at + length].decode(), at + length


def string(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data


class AudioMixer:
    def __init__(self, emit, trace=""):
        self.emit = emit
        # What happens to each mixed frame in turn: "send", "drop", "dup" (sent twice) or "swap" (held
        # and sent after the next one); frames past the trace are sent.
        self.trace = [step for step in trace.split(",") if step]
        self.held = None
        self.codec = "pcm"
        self.sequence = 0
        self.phase = 0
        # Per injector stream: frames heard, last sequence number, whether it was stopped.
        self.injectors = {}

    def handle(self, packet, reply):
        name = packet.type_name
        payload = packet.payload
        try:
            if name == "NegotiateAudioFormat":
                count, at, names = payload[0], 1, []
                for _ in range(count):
                    codec, at = read_string(payload, at)
                    names.append(codec)
                self.codec = "pcmu" if "pcmu" in names else "pcm"
                self.emit("negotiate codecs=%s selected=%s" % (",".join(names), self.codec))
                reply("SelectedAudioFormat", string(self.codec))
            elif name in ("MicrophoneAudioNoEcho", "MicrophoneAudioWithEcho", "SilentAudioFrame"):
                self.on_microphone(name, payload, reply)
            elif name == "AudioStreamStats":
                flags, count = struct.unpack_from("<BH", payload, 0)
                (stream_type,) = struct.unpack_from("<i", payload, 3)
                self.emit("stats flags=%d count=%d size=%d type=%d" % (flags, count, len(payload), stream_type))
                mic = struct.pack("<i", 0) + uuid.UUID(int=0).bytes_le + bytes(STATS_RECORD - 20)
                injector_id = uuid.UUID("12345678-9abc-def0-1234-56789abcdef0")
                injector = struct.pack("<i", 1) + injector_id.bytes_le + bytes(STATS_RECORD - 20)
                reply("AudioStreamStats", struct.pack("<BH", 1, 1) + mic)
                reply("AudioStreamStats", struct.pack("<BH", 2, 1) + injector)
            elif name == "MuteEnvironment":
                if len(payload) != 16:
                    raise ValueError("size %d" % len(payload))
                x, y, z, radius = struct.unpack("<4f", payload)
                if not all(math.isfinite(value) for value in (x, y, z, radius)) or radius < 0:
                    raise ValueError("bad position or radius")
                self.emit("mute-environment position=%g,%g,%g radius=%g" % (x, y, z, radius))
                reply("MuteEnvironment", payload)
            elif name == "AudioSoloRequest":
                if len(payload) < 1 or payload[0] > 1 or (len(payload) - 1) % 16:
                    raise ValueError("size %d" % len(payload))
                ids = [str(uuid.UUID(bytes=payload[at:at + 16])) for at in range(1, len(payload), 16)]
                self.emit("solo add=%d ids=%s" % (payload[0], ",".join(ids)))
            elif name == "InjectAudio":
                self.on_injector_frame(payload)
            elif name == "StopInjector":
                if len(payload) != 16:
                    raise ValueError("size %d" % len(payload))
                stream = uuid.UUID(bytes=payload)
                heard = self.injectors.get(stream)
                if heard is None:
                    raise ValueError("stop for unknown stream %s" % stream)
                heard["stopped"] = True
                self.emit("stop-injector stream=%s frames=%d last-seq=%d" % (stream, heard["frames"], heard["seq"]))
        except (ValueError, struct.error, IndexError, UnicodeDecodeError) as error:
            self.emit("malformed %s %s" % (name, error))

    def on_injector_frame(self, payload):
        if len(payload) < INJECT_HEADER.size:
            raise ValueError("size %d" % len(payload))
        fields = INJECT_HEADER.unpack_from(payload, 0)
        sequence, codec_length, stream_bytes, stereo, loopback = fields[:5]
        position, orientation, built_at = fields[5:8], fields[8:12], fields[12:15]
        zeros, zero_double, volume, penumbra = fields[15:]
        stream = uuid.UUID(bytes=stream_bytes)
        if codec_length != 0:
            raise ValueError("codec name of %d bytes" % codec_length)
        if stereo > 1 or loopback > 1 or penumbra > 1:
            raise ValueError("flag byte out of range")
        if zeros != bytes(12) or zero_double != bytes(8):
            raise ValueError("reserved bytes not zero")
        if not all(math.isfinite(value) for value in position + orientation + built_at):
            raise ValueError("non-finite transform")
        audio = payload[INJECT_HEADER.size:]
        frame_bytes = 960 if stereo else 480
        if not audio or len(audio) > frame_bytes or len(audio) % 2:
            raise ValueError("%d audio bytes" % len(audio))
        heard = self.injectors.setdefault(stream, {"frames": 0, "seq": -1, "stopped": False})
        if heard["stopped"]:
            heard["stopped"] = False
            self.emit("inject-resumed stream=%s seq=%d" % (stream, sequence))
        elif sequence != heard["seq"] + 1:
            raise ValueError("sequence %d after %d" % (sequence, heard["seq"]))
        heard["frames"] += 1
        heard["seq"] = sequence
        samples = struct.unpack("<%dh" % (len(audio) // 2), audio)
        self.emit("inject stream=%s seq=%d stereo=%d loopback=%d position=%g,%g,%g volume=%d penumbra=%d "
                  "bytes=%d peak=%d" % (stream, sequence, stereo, loopback, *position, volume, penumbra,
                                        len(audio), max(abs(value) for value in samples)))

    def on_microphone(self, name, payload, reply):
        (sequence,) = struct.unpack_from("<H", payload, 0)
        codec, at = read_string(payload, 2)
        if name == "SilentAudioFrame":
            (samples,) = struct.unpack_from("<H", payload, at)
            at += 2
            stereo = samples == 480
        else:
            stereo = payload[at] == 1
            at += 1
        floats = struct.unpack_from("<13f", payload, at)
        at += 13 * 4
        if not all(math.isfinite(value) for value in floats):
            raise ValueError("non-finite transform")
        audio = payload[at:]
        if codec == "pcmu":
            samples = [ulaw_decode(byte) for byte in audio]
        else:
            samples = list(struct.unpack("<%dh" % (len(audio) // 2), audio[:len(audio) // 2 * 2]))
        peak = max((abs(value) for value in samples), default=0)
        self.emit("mic type=%s seq=%d codec=%s stereo=%d bytes=%d peak=%d position=%g,%g,%g"
                  % (name, sequence, codec, stereo, len(audio), peak, floats[0], floats[1], floats[2]))
        # One mixed frame back: a 440 Hz stereo tone in the selected format.
        tone = []
        for _ in range(240):
            value = int(8000 * math.sin(2 * math.pi * 440 * self.phase / 24000))
            self.phase += 1
            tone += [value, value]
        if self.codec == "pcmu":
            body = bytes(ulaw_encode(value) for value in tone)
        else:
            body = struct.pack("<480h", *tone)
        mixed = struct.pack("<H", self.sequence) + string(self.codec) + body
        step = self.trace.pop(0) if self.trace else "send"
        self.sequence = (self.sequence + 1) & 0xFFFF
        if step == "drop":
            return
        if step == "swap":
            self.held = mixed
            return
        for _ in range(2 if step == "dup" else 1):
            reply("MixedAudio", mixed)
        if self.held is not None:
            reply("MixedAudio", self.held)
            self.held = None
