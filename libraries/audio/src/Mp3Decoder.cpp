#include "Mp3Decoder.h"

#include <cstdlib>
#include <cstring>

namespace {

// kbit/s by [MPEG-1 or not][layer - 1][index].
const int BIT_RATES[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};

// Hz by version (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and index.
const int SAMPLE_RATES[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

} // namespace

struct Mp3Cursor {
    uint64_t bit{0}; // bits consumed from the buffer's start
};

struct Mp3BitStream {
    const uint8_t* data;
    uint64_t size;
    Mp3Cursor committed;
    Mp3Cursor read;

    uint64_t available(const Mp3Cursor& cursor) const { return size * 8 - cursor.bit; }
    uint64_t available() const { return available(read); }
    void reset() { read = committed; }
    void commit() { committed = read; }

    // Up to 32 bits, most significant first; the caller checks availability.
    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const uint64_t at = read.bit++;
            value = (value << 1) | ((data[at >> 3] >> (7 - (at & 7))) & 1u);
        }
        return value;
    }
    void skipBits(uint64_t count) { read.bit += count; }
    void alignToByte() { read.bit = (read.bit + 7) & ~uint64_t(7); }
    // Moves the committed position to the given bit (never backwards).
    void consumeTo(uint64_t bit) {
        if (bit > committed.bit) {
            committed.bit = bit > size * 8 ? size * 8 : bit;
        }
        read = committed;
    }
};

struct Mp3Decoder {
    Mp3BitStream* stream;
    bool needSync;
    bool needHeader;
    bool syncLost;
    int lockedLayer;
    Mp3FrameHeader header;
    int freeFormatKbps;
    bool freeFormatMeasured;
};

namespace {

// The 21 bits after a sync word, at the read cursor; fills the header when they describe a frame.
bool readHeaderFields(Mp3Decoder* decoder, Mp3FrameHeader& h, bool measureFreeFormat);

int sideInfoBytes(int version, int channels) {
    if (version == 3) {
        return channels == 1 ? 17 : 32;
    }
    return channels == 1 ? 9 : 17;
}

bool completeHeader(Mp3FrameHeader& h, int kbps) {
    const bool mpeg1 = h.version == 3;
    h.bitRate = kbps * 1000;
    h.sampleRate = SAMPLE_RATES[h.version][h.sampleRateIndex];
    if (h.bitRate == 0 || h.sampleRate == 0) {
        return false;
    }
    h.bitsPerSample = 16;
    h.channels = h.mode == 3 ? 1 : 2;
    h.samplesPerFrame = h.layer == 1 ? 384 : (h.layer == 3 && !mpeg1) ? 576 : 1152;
    h.slotBits = h.layer == 1 ? 32 : 8;
    const int64_t factor = h.layer == 1 ? 12 : (h.layer == 3 && !mpeg1) ? 72 : 144;
    h.frameSlots = int32_t(factor * h.bitRate / h.sampleRate + h.padding);
    h.frameBits = h.frameSlots * h.slotBits;
    if (h.frameBits <= 32) {
        return false;
    }
    h.sideInfoBytes = 0;
    h.mainDataBytes = 0;
    if (h.layer == 3) {
        h.sideInfoBytes = sideInfoBytes(h.version, h.channels);
        h.mainDataBytes = h.frameSlots - 4 - (h.crcPresent ? 2 : 0) - h.sideInfoBytes;
        if (h.mainDataBytes < 0) {
            return false;
        }
    }
    return true;
}

// Searches from the read cursor's next byte boundary for 0xFF followed by a byte of 0xE0 or more;
// leaves the read cursor just past the 11 sync bits and returns the sync word's first bit.
bool findSyncWord(Mp3BitStream* s, uint64_t& syncBit, uint64_t endByte = UINT64_MAX) {
    s->alignToByte();
    const uint64_t end = endByte < s->size ? endByte : s->size;
    for (uint64_t byte = s->read.bit >> 3; byte + 1 < end; ++byte) {
        if (s->data[byte] == 0xFF && s->data[byte + 1] >= 0xE0) {
            syncBit = byte * 8;
            s->read.bit = syncBit + 11;
            return true;
        }
    }
    s->read.bit = s->size * 8;
    return false;
}

bool readHeaderFields(Mp3Decoder* decoder, Mp3FrameHeader& h, bool measureFreeFormat) {
    Mp3BitStream* s = decoder->stream;
    if (s->available() <= 20) {
        return false;
    }
    const uint64_t start = s->read.bit - 11; // the sync word
    h.version = int32_t(s->bits(2));
    h.layer = 4 - int32_t(s->bits(2));
    h.crcPresent = int32_t(s->bits(1)) ^ 1;
    h.bitRateIndex = int32_t(s->bits(4));
    h.sampleRateIndex = int32_t(s->bits(2));
    h.padding = int32_t(s->bits(1));
    h.privateBit = int32_t(s->bits(1));
    h.mode = int32_t(s->bits(2));
    h.modeExtension = int32_t(s->bits(2));
    h.copyright = int32_t(s->bits(1));
    h.original = int32_t(s->bits(1));
    h.emphasis = int32_t(s->bits(2));
    if (h.layer == 4 || h.version == 1 || h.sampleRateIndex == 3 || h.bitRateIndex == 15) {
        return false;
    }
    const int table = h.version == 3 ? 1 : 0;
    int kbps = BIT_RATES[table][h.layer - 1][h.bitRateIndex];
    if (h.bitRateIndex == 0) {
        if (!decoder->freeFormatMeasured) {
            if (!measureFreeFormat) {
                return false;
            }
            // Free format: the distance to the next frame with the same fixed fields gives the bit rate.
            const Mp3Cursor saved = s->read;
            bool found = false;
            uint64_t next = 0;
            // Free-format frames stay well under 8 KiB; looking further would make damaged data quadratic.
            constexpr uint64_t FREE_FORMAT_REACH = 8192 * 8;
            while (findSyncWord(s, next, (start + FREE_FORMAT_REACH) / 8 + 2)) {
                if (s->available() > 20) {
                    const uint32_t fields = s->bits(21);
                    const int version = int(fields >> 19), layer = 4 - int((fields >> 17) & 3);
                    const int crc = int(((fields >> 16) & 1) ^ 1), rate = int((fields >> 12) & 15);
                    const int sampleRate = int((fields >> 10) & 3);
                    if (version == h.version && layer == h.layer && crc == h.crcPresent && rate == 0 &&
                        sampleRate == h.sampleRateIndex) {
                        found = true;
                        break;
                    }
                }
                s->read.bit = next + 8;
            }
            s->read = saved;
            if (!found) {
                return false;
            }
            const int64_t distance = int64_t((next - start) / 8);
            const int64_t samples = h.layer == 1 ? 384 : (h.layer == 3 && h.version != 3) ? 576 : 1152;
            const int64_t rate = SAMPLE_RATES[h.version][h.sampleRateIndex];
            decoder->freeFormatKbps = int(((distance - h.padding + 1) * rate * 8 / samples) / 1000);
            decoder->freeFormatMeasured = true;
        }
        kbps = decoder->freeFormatKbps;
    }
    return completeHeader(h, kbps);
}

} // namespace

Mp3BitStream* mp3BitStreamCreate() {
    return static_cast<Mp3BitStream*>(std::calloc(1, sizeof(Mp3BitStream)));
}

void mp3BitStreamDestroy(Mp3BitStream* stream) {
    std::free(stream);
}

int mp3BitStreamSetData(Mp3BitStream* stream, const uint8_t* data, size_t size) {
    if (!stream || !data || size == 0) {
        return 0;
    }
    stream->data = data;
    stream->size = size;
    stream->committed = Mp3Cursor{};
    stream->read = Mp3Cursor{};
    return 1;
}

Mp3Decoder* mp3DecoderCreate(Mp3BitStream* stream, int mode) {
    if (!stream || mode != 0) {
        return nullptr;
    }
    auto* decoder = static_cast<Mp3Decoder*>(std::calloc(1, sizeof(Mp3Decoder)));
    if (decoder) {
        decoder->stream = stream;
        decoder->needSync = decoder->needHeader = decoder->syncLost = true;
    }
    return decoder;
}

void mp3DecoderDestroy(Mp3Decoder* decoder) {
    std::free(decoder);
}

int mp3SkipId3v2Tag(Mp3Decoder* decoder) {
    if (!decoder || !decoder->stream || !decoder->stream->data) {
        return MP3_BAD_PARAMETER;
    }
    Mp3BitStream* s = decoder->stream;
    s->reset();
    if (s->available() < 80) {
        return MP3_NEED_DATA;
    }
    uint8_t tag[10];
    for (uint8_t& b : tag) {
        b = uint8_t(s->bits(8));
    }
    if (std::memcmp(tag, "ID3", 3) == 0) {
        const uint64_t size = ((uint64_t(tag[6]) * 128 + tag[7]) * 128 + tag[8]) * 128 + tag[9];
        if (s->available() < size * 8) {
            s->reset();
            return MP3_NEED_DATA;
        }
        s->consumeTo(s->committed.bit + (10 + size) * 8);
    }
    s->reset();
    return MP3_OK;
}

int mp3Sync(Mp3Decoder* decoder) {
    if (!decoder || !decoder->stream || !decoder->stream->data) {
        return MP3_BAD_PARAMETER;
    }
    if (!decoder->needSync) {
        return MP3_OK;
    }
    Mp3BitStream* s = decoder->stream;
    s->reset();
    if (s->available() < 32) {
        return MP3_NO_SYNC;
    }
    for (;;) {
        uint64_t syncBit = 0;
        if (!findSyncWord(s, syncBit)) {
            // Keep the last byte: it may begin a sync word that more data would complete.
            s->consumeTo(s->size * 8 - 8);
            decoder->syncLost = true;
            return MP3_NO_SYNC;
        }
        if (syncBit > s->committed.bit) {
            decoder->syncLost = true;
        }
        if (s->available() <= 20) {
            s->consumeTo(syncBit);
            decoder->syncLost = true;
            return MP3_NO_SYNC;
        }
        Mp3FrameHeader candidate{};
        bool accepted = readHeaderFields(decoder, candidate, true) &&
                        (decoder->lockedLayer == 0 || candidate.layer == decoder->lockedLayer);
        if (accepted && decoder->syncLost) {
            // After a gap a frame counts only when the next one starts exactly where it ends.
            if (candidate.frameBits < 192) {
                accepted = false;
            } else if (s->available() < uint64_t(candidate.frameBits - 32) + 32) {
                s->consumeTo(syncBit);
                return MP3_NO_SYNC;
            } else {
                const Mp3Cursor afterHeader = s->read;
                s->read.bit = syncBit + uint64_t(candidate.frameBits);
                Mp3FrameHeader next{};
                accepted = s->bits(11) == 0x7FF && readHeaderFields(decoder, next, false) &&
                           next.layer == candidate.layer && next.sampleRate == candidate.sampleRate &&
                           next.copyright == candidate.copyright && next.original == candidate.original &&
                           next.emphasis == candidate.emphasis;
                s->read = afterHeader;
            }
        }
        if (accepted) {
            s->consumeTo(syncBit);
            decoder->header = candidate;
            decoder->needSync = false;
            return MP3_OK;
        }
        s->consumeTo(syncBit + 8);
    }
}

int mp3DecodeHeader(Mp3Decoder* decoder, const Mp3FrameHeader** header) {
    if (!decoder) {
        return MP3_BAD_PARAMETER;
    }
    if (header) {
        *header = &decoder->header;
    }
    if (decoder->needHeader) {
        const int status = mp3Sync(decoder);
        if (status != MP3_OK) {
            return status;
        }
        Mp3BitStream* s = decoder->stream;
        s->reset();
        s->skipBits(32);
        s->commit();
        decoder->needHeader = false;
    }
    return MP3_OK;
}

int mp3SkipVbrTag(Mp3Decoder* decoder, const Mp3FrameHeader* header) {
    if (!decoder || !header) {
        return MP3_BAD_PARAMETER;
    }
    Mp3BitStream* s = decoder->stream;
    s->reset();
    const int side = sideInfoBytes(header->version, header->channels);
    if (s->available() < uint64_t(side) * 8 + 64) {
        return MP3_NEED_DATA;
    }
    s->skipBits(uint64_t(side) * 8);
    char tag[4];
    for (char& c : tag) {
        c = char(s->bits(8));
    }
    if (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0) {
        s->consumeTo(s->committed.bit + uint64_t(header->frameBits - 32));
        decoder->needSync = decoder->needHeader = true;
        return MP3_VBR_TAG_SKIPPED;
    }
    s->reset();
    return MP3_OK;
}

int mp3DecodeFrame(Mp3Decoder* decoder, int16_t* output, size_t capacityBytes) {
    if (!decoder || !output) {
        return MP3_BAD_PARAMETER;
    }
    const int status = mp3DecodeHeader(decoder, nullptr);
    if (status != MP3_OK) {
        return status;
    }
    const Mp3FrameHeader& h = decoder->header;
    if (capacityBytes < size_t(2) * size_t(h.samplesPerFrame) * size_t(h.channels)) {
        return MP3_BAD_PARAMETER;
    }
    Mp3BitStream* s = decoder->stream;
    s->reset();
    if (s->available() < uint64_t(h.frameBits - 32)) {
        return MP3_NEED_DATA;
    }
    decoder->lockedLayer = h.layer;
    decoder->needSync = decoder->needHeader = true;
    // The layers' sample reconstruction is not part of this build: the frame is passed over whole.
    s->consumeTo(s->committed.bit + uint64_t(h.frameBits - 32));
    decoder->syncLost = false;
    return MP3_UNSUPPORTED;
}
