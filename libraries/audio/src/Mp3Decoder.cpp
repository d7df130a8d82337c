// MPEG audio decoding over one memory buffer: framing, Layers I and II, the synthesis filterbank and
// the output. Layer III lives in Mp3Layer3.cpp.

#include "Mp3Decoder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Mp3DecoderState.h"
#include "Mp3Tables.h"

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

// Layer I and II's failed check, which unlike other damage leaves the frame unconsumed.
constexpr int CRC_MISMATCH = -1;

struct SynthesisTables {
    float window[512];
    // Butterfly factors 1 / (2 cos((2k + 1) pi / 2N)) of the 32-point transform's stages, N = 32, 16 ... 2,
    // stored one stage after the other.
    float butterflies[31];
    float scale[64]; // Layer I and II scale factors
};

SynthesisTables makeSynthesisTables() {
    SynthesisTables t{};
    for (int i = 0; i < 512; ++i) {
        const int mirrored = i <= 256 ? i : 512 - i;
        const float value = float(mp3_tables::SYNTHESIS_WINDOW[mirrored]) / 65536.0f;
        t.window[i] = ((i / 64) & 1) ? -value : value;
    }
    int at = 0;
    for (int n = 32; n >= 2; n /= 2) {
        for (int k = 0; k < n / 2; ++k) {
            t.butterflies[at++] = float(0.5 / std::cos((2 * k + 1) * M_PI / (2.0 * n)));
        }
    }
    for (int i = 0; i < 64; ++i) {
        t.scale[i] = float(2.0 * std::pow(2.0, -i / 3.0));
    }
    return t;
}

const SynthesisTables& synthesisTables() {
    static const SynthesisTables tables = makeSynthesisTables();
    return tables;
}

// X[m] = sum over k of x[k] cos(m (2k + 1) pi / 2N), by halving: the even outputs are the transform of
// the folded sums, the odd ones adjacent pairs of the transform of the scaled differences.
#if defined(__GNUC__)
#define MP3_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define MP3_ALWAYS_INLINE inline
#endif

template <int N>
MP3_ALWAYS_INLINE void dct(const float* x, float* out, const float* factors) {
    float sums[N / 2], differences[N / 2], even[N / 2], odd[N / 2];
    for (int k = 0; k < N / 2; ++k) {
        sums[k] = x[k] + x[N - 1 - k];
        differences[k] = (x[k] - x[N - 1 - k]) * factors[k];
    }
    dct<N / 2>(sums, even, factors + N / 2);
    dct<N / 2>(differences, odd, factors + N / 2);
    for (int m = 0; m < N / 2; ++m) {
        out[2 * m] = even[m];
        out[2 * m + 1] = odd[m] + (m + 1 < N / 2 ? odd[m + 1] : 0.0f);
    }
}

template <>
MP3_ALWAYS_INLINE void dct<1>(const float* x, float* out, const float*) {
    out[0] = x[0];
}

// v x 32768 rounded half away from zero and saturated; NaN gives 0. Written without branches so
// that a block of outputs converts together.
inline int32_t toPcm(float v) {
    float t = v * 32768.0f;
    t += t > 0.0f ? 0.5f : -0.5f;
    t = t < 32767.0f ? t : 32767.0f;
    t = t > -32768.0f ? t : -32768.0f;
    t = v == v ? t : 0.0f;
    return int32_t(t);
}

// CRC-16 over bits of the buffer, most significant first.
uint32_t crcUpdate(uint32_t crc, const uint8_t* data, uint64_t fromBit, uint64_t toBit) {
    for (uint64_t at = fromBit; at < toBit; ++at) {
        const uint32_t bit = (data[at >> 3] >> (7 - (at & 7))) & 1u;
        const uint32_t top = (crc >> 15) & 1u;
        crc = (crc << 1) & 0xFFFFu;
        if (top ^ bit) {
            crc ^= 0x8005u;
        }
    }
    return crc;
}

// Checks the frame's CRC word over the header's last 16 bits and the protected fields read so far.
bool crcMatches(const Mp3Decoder* decoder, uint32_t expected, uint64_t protectedFrom) {
    const Mp3BitStream* s = decoder->stream;
    const uint64_t headerStart = s->committed.bit - 32;
    uint32_t crc = crcUpdate(0xFFFFu, s->data, headerStart + 16, headerStart + 32);
    crc = crcUpdate(crc, s->data, protectedFrom, s->cursor());
    return crc == expected;
}

// Bits the frame holds after its header.
uint64_t frameEnd(const Mp3Decoder* decoder) {
    return decoder->stream->committed.bit + uint64_t(decoder->header.frameBits - 32);
}

// A quantised sample of a quantiser with the given number of levels, as a fraction of the scale factor.
inline float requantize(uint32_t value, uint32_t levels) {
    return float(int32_t(2 * value) - int32_t(levels - 1)) / float(levels);
}

// Sample bits of a quantiser sent sample by sample (2^bits - 1 levels).
inline int bitsOfLevels(uint32_t levels) {
    int bits = 0;
    while ((levels >> bits) != 0) {
        ++bits;
    }
    return bits;
}

int decodeLayer1(Mp3Decoder* decoder, int bound, uint32_t crc) {
    Mp3BitStream* s = decoder->stream;
    const int channels = decoder->header.channels;
    const SynthesisTables& tables = synthesisTables();
    int allocation[2][32] = {};
    const uint64_t protectedFrom = s->cursor();
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            allocation[ch][sb] = int(s->bits(4));
        }
        if (sb >= bound) {
            allocation[1][sb] = allocation[0][sb];
        }
    }
    if (decoder->header.crcPresent && !crcMatches(decoder, crc, protectedFrom)) {
        return CRC_MISMATCH;
    }
    float scale[2][32] = {};
    uint64_t sampleBits = 0;
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (allocation[ch][sb] == 15) {
                return MP3_BAD_FRAME; // a forbidden allocation
            }
            if (allocation[ch][sb]) {
                scale[ch][sb] = tables.scale[s->bits(6)];
                if (ch == 0 || sb < bound) {
                    sampleBits += uint64_t(allocation[ch][sb] + 1) * 12;
                }
            }
        }
    }
    if (s->cursor() + sampleBits > frameEnd(decoder)) {
        return MP3_BAD_FRAME;
    }
    for (int slot = 0; slot < 12; ++slot) {
        float samples[2][32];
        for (int sb = 0; sb < 32; ++sb) {
            if (sb < bound) {
                for (int ch = 0; ch < channels; ++ch) {
                    const int bits = allocation[ch][sb] + 1;
                    samples[ch][sb] = bits == 1 ? 0.0f : requantize(s->bits(bits), (1u << bits) - 1) * scale[ch][sb];
                }
            } else {
                // Above the joint-stereo bound both channels share the sample, each with its own scale.
                const int bits = allocation[0][sb] + 1;
                const float f = bits == 1 ? 0.0f : requantize(s->bits(bits), (1u << bits) - 1);
                samples[0][sb] = f * scale[0][sb];
                samples[1][sb] = f * scale[1][sb];
            }
        }
        for (int ch = 0; ch < channels; ++ch) {
            mp3_detail::synthesize(decoder, ch, samples[ch]);
        }
        mp3_detail::advanceOutput(decoder);
    }
    return MP3_OK;
}

int chooseAllocationTable(const Mp3FrameHeader& h) {
    if (h.version != 3) {
        return 4;
    }
    const int perChannel = h.bitRate / 1000 / h.channels;
    if (perChannel <= 48) {
        return h.sampleRate == 32000 ? 3 : 2;
    }
    if (perChannel <= 80 || h.sampleRate == 48000) {
        return 0;
    }
    return 1;
}

int decodeLayer2(Mp3Decoder* decoder, int bound, uint32_t crc) {
    Mp3BitStream* s = decoder->stream;
    const Mp3FrameHeader& h = decoder->header;
    const int channels = h.channels;
    const SynthesisTables& tables = synthesisTables();
    decoder->allocationTable = chooseAllocationTable(h);
    const mp3_tables::AllocationTable& table = mp3_tables::ALLOCATION_TABLES[decoder->allocationTable];
    const int limit = decoder->subbandLimit = table.subbands;
    if (bound > limit) {
        bound = limit;
    }
    uint32_t levels[2][32] = {};
    const uint64_t protectedFrom = s->cursor();
    for (int sb = 0; sb < limit; ++sb) {
        const mp3_tables::AllocationRow& row = table.rows[sb];
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            levels[ch][sb] = row.levels[s->bits(row.bits)];
        }
        if (sb >= bound) {
            levels[1][sb] = levels[0][sb];
        }
    }
    int selection[2][32] = {};
    for (int sb = 0; sb < limit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (levels[ch][sb]) {
                selection[ch][sb] = int(s->bits(2));
            }
        }
    }
    if (h.crcPresent && !crcMatches(decoder, crc, protectedFrom)) {
        return CRC_MISMATCH;
    }
    float scale[2][32][3] = {};
    uint64_t sampleBits = 0;
    for (int sb = 0; sb < limit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            const uint32_t l = levels[ch][sb];
            if (!l) {
                continue;
            }
            float* sf = scale[ch][sb];
            switch (selection[ch][sb]) {
            case 0:
                sf[0] = tables.scale[s->bits(6)];
                sf[1] = tables.scale[s->bits(6)];
                sf[2] = tables.scale[s->bits(6)];
                break;
            case 1:
                sf[0] = sf[1] = tables.scale[s->bits(6)];
                sf[2] = tables.scale[s->bits(6)];
                break;
            case 2:
                sf[0] = sf[1] = sf[2] = tables.scale[s->bits(6)];
                break;
            default:
                sf[0] = tables.scale[s->bits(6)];
                sf[1] = sf[2] = tables.scale[s->bits(6)];
                break;
            }
            if (ch == 0 || sb < bound) {
                const int codeBits = l == 3 ? 5 : l == 5 ? 7 : l == 9 ? 10 : 3 * bitsOfLevels(l);
                sampleBits += uint64_t(codeBits) * 12;
            }
        }
    }
    if (s->cursor() + sampleBits > frameEnd(decoder)) {
        return MP3_BAD_FRAME;
    }
    for (int group = 0; group < 12; ++group) {
        const int part = group / 4;
        float fractions[2][32][3] = {};
        for (int sb = 0; sb < limit; ++sb) {
            for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
                const uint32_t l = levels[ch][sb];
                float* f = fractions[ch][sb];
                if (!l) {
                    continue;
                }
                const float step = 1.0f / float(l);
                const int32_t middle = int32_t(l - 1);
                if (l == 3 || l == 5 || l == 9) {
                    uint32_t code = s->bits(l == 3 ? 5 : l == 5 ? 7 : 10);
                    for (int i = 0; i < 3; ++i) {
                        f[i] = float(int32_t(2 * (code % l)) - middle) * step;
                        code /= l;
                    }
                } else {
                    const int bits = bitsOfLevels(l);
                    for (int i = 0; i < 3; ++i) {
                        f[i] = float(int32_t(2 * s->bits(bits)) - middle) * step;
                    }
                }
            }
            if (sb >= bound && channels == 2) {
                std::memcpy(fractions[1][sb], fractions[0][sb], sizeof(fractions[1][sb]));
            }
        }
        for (int i = 0; i < 3; ++i) {
            for (int ch = 0; ch < channels; ++ch) {
                float samples[32] = {};
                for (int sb = 0; sb < limit; ++sb) {
                    samples[sb] = fractions[ch][sb][i] * scale[ch][sb][part];
                }
                mp3_detail::synthesize(decoder, ch, samples);
            }
            mp3_detail::advanceOutput(decoder);
        }
    }
    return MP3_OK;
}

} // namespace

namespace mp3_detail {

void prepareLayer3Tables();

void prepareTables() {
    synthesisTables();
    prepareLayer3Tables();
}

void synthesize(Mp3Decoder* decoder, int channel, const float* subbands) {
    const SynthesisTables& t = synthesisTables();
    SynthesisState& state = decoder->synthesis[channel];
    state.offset = (state.offset - 64) & 1023;
    float x[32];
    dct<32>(subbands, x, t.butterflies);
    // The 64 new values follow from the 32-point transform by its symmetries.
    float v[64];
    for (int i = 0; i < 16; ++i) {
        v[i] = x[16 + i];
        v[48 + i] = -x[i];
    }
    v[16] = 0.0f;
    for (int i = 17; i < 48; ++i) {
        v[i] = -x[48 - i];
    }
    float* history = state.history + state.offset;
    std::memcpy(history, v, sizeof(v));
    std::memcpy(history + 1024, v, sizeof(v));
    int16_t* out = decoder->output + decoder->outputIndex + channel;
    const int stride = decoder->header.channels;
    // Four outputs at a time, each summing its 16 window taps in registers.
    typedef float Float4 __attribute__((vector_size(16)));
    auto load = [](const float* p) {
        Float4 v;
        std::memcpy(&v, p, sizeof(v));
        return v;
    };
    float sums[32];
    for (int j = 0; j < 32; j += 4) {
        Float4 acc = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 8; ++i) {
            acc += load(history + 128 * i + j) * load(t.window + 64 * i + j) +
                   load(history + 128 * i + 96 + j) * load(t.window + 64 * i + 32 + j);
        }
        std::memcpy(sums + j, &acc, sizeof(acc));
    }
    int32_t pcm[32];
    for (int j = 0; j < 32; ++j) {
        pcm[j] = toPcm(sums[j]);
    }
    for (int j = 0; j < 32; ++j) {
        out[j * stride] = int16_t(pcm[j]);
    }
}

} // namespace mp3_detail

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
    mp3_detail::prepareTables();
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
    int bound = 32;
    if (h.layer != 3 && h.mode == 1) {
        bound = 4 * (h.modeExtension + 1);
    }
    decoder->lockedLayer = h.layer;
    decoder->needSync = decoder->needHeader = true;
    decoder->output = output;
    decoder->outputIndex = 0;
    const uint32_t crc = h.crcPresent ? s->bits(16) : 0;
    int result = MP3_OK;
    if (h.layer == 3) {
        result = mp3_detail::decodeLayer3(decoder);
        if (result == MP3_NEED_DATA) {
            return result;
        }
    } else {
        result = h.layer == 1 ? decodeLayer1(decoder, bound, crc) : decodeLayer2(decoder, bound, crc);
        if (result == CRC_MISMATCH) {
            // A failed check leaves the frame where it is: the next search starts inside it.
            s->reset();
            return MP3_BAD_FRAME;
        }
    }
    s->consumeTo(frameEnd(decoder));
    if (result == MP3_OK) {
        decoder->syncLost = false;
    }
    return result;
}
