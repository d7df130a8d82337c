// Layer III frames: side information, the bit reservoir, scale factors, Huffman data, requantisation,
// stereo processing, reordering, alias reduction, IMDCT and frequency inversion.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Mp3DecoderState.h"
#include "Mp3Tables.h"

namespace {

using mp3_tables::BAND_LONG;
using mp3_tables::BAND_SHORT;

struct GranuleInfo {
    int part23Length;
    int bigValues;
    int globalGain;
    int scalefacCompress;
    int windowSwitching;
    int blockType;
    int mixedBlock;
    int tableSelect[3];
    int subblockGain[3];
    int region0Count;
    int region1Count;
    int preflag;
    int scalefacScale;
    int count1Table;

    bool shortBlocks() const { return windowSwitching && blockType == 2; }
};

struct SideInfo {
    int mainDataBegin;
    int scfsi[2][4];
    GranuleInfo granules[2][2];
};

struct ScaleFactors {
    int longBands[22];
    int shortBands[13][3];
    // The largest value each band's field could hold: an intensity position there means "none".
    int longLimit[22];
    int shortLimit[13];
};

// Huffman trees as node pairs: a child above 0 is a node, below 0 a leaf -(value + 1), 0 no code.
constexpr int MAX_NODES = 4096;

// The first 8 bits of a code in one look-up: a whole short code, or the node to go on from.
struct FastEntry {
    int16_t target; // the value of a leaf, the node to continue from, or -1: no code starts so
    uint8_t length; // bits used
    uint8_t leaf;
};
constexpr int MAX_TREES = 20;

struct Layer3Tables {
    int16_t nodes[MAX_NODES][2];
    int nodeCount;
    int roots[32]; // -1 for the unused tables, 0 for table 0 (no bits)
    int count1Roots[2];
    FastEntry fast[MAX_TREES][256];
    int treeCount;
    int fastOf[MAX_NODES]; // by root node
    float pow43[8207];
    float pow2[576];       // 2^((i - 512) / 4)
    float windows[4][36];  // by block type (2 unused)
    float dctIv18[18][18]; // [k][n]: cos((2n + 1)(2k + 1) pi / 72)
    float imdctShort[6][12];
    float cs[8];
    float ca[8];
    float intensity1[7][2];
    float intensity2[2][32][2];
};

int newNode(Layer3Tables& t) {
    const int node = t.nodeCount++;
    t.nodes[node][0] = t.nodes[node][1] = 0;
    return node;
}

// Values are (x << 4) | y for the pair tables (`size` values of y per x) and the index itself else.
int buildTree(Layer3Tables& t, const uint16_t* codes, const uint8_t* lengths, int count, int size) {
    const int root = newNode(t);
    for (int i = 0; i < count; ++i) {
        const int bits = codes[i];
        int node = root;
        for (int b = lengths[i] - 1; b > 0; --b) {
            int16_t& child = t.nodes[node][(bits >> b) & 1];
            if (child == 0) {
                child = int16_t(newNode(t));
            }
            node = child;
        }
        const int value = size ? (i / size) * 16 + i % size : i;
        t.nodes[node][bits & 1] = int16_t(-(value + 1));
    }
    return root;
}

const Layer3Tables* buildTables() {
    static Layer3Tables t;
    t.nodeCount = 0;
    for (int i = 0; i < 32; ++i) {
        const mp3_tables::HuffmanSource& source = mp3_tables::BIG_VALUE_TABLES[i];
        if (!source.codes) {
            t.roots[i] = source.size == 1 ? 0 : -1;
        } else if (i > 0 && source.codes == mp3_tables::BIG_VALUE_TABLES[i - 1].codes) {
            t.roots[i] = t.roots[i - 1];
        } else {
            t.roots[i] = buildTree(t, source.codes, source.lengths, source.size * source.size, source.size);
        }
    }
    uint16_t codes[16];
    uint8_t lengths[16];
    for (int k = 0; k < 16; ++k) {
        codes[k] = mp3_tables::COUNT1_A_CODES[k];
    }
    t.count1Roots[0] = buildTree(t, codes, mp3_tables::COUNT1_A_LENGTHS, 16, 0);
    for (int k = 0; k < 16; ++k) {
        codes[k] = uint16_t(15 - k);
        lengths[k] = 4;
    }
    t.count1Roots[1] = buildTree(t, codes, lengths, 16, 0);
    auto addFast = [](int root) {
        FastEntry* fast = t.fast[t.treeCount];
        t.fastOf[root] = t.treeCount++;
        for (int pattern = 0; pattern < 256; ++pattern) {
            int node = root;
            FastEntry entry{int16_t(-1), 8, 0};
            for (int b = 0; b < 8; ++b) {
                const int child = t.nodes[node][(pattern >> (7 - b)) & 1];
                if (child <= 0) {
                    entry = child < 0 ? FastEntry{int16_t(-child - 1), uint8_t(b + 1), 1} : FastEntry{-1, 0, 0};
                    break;
                }
                node = child;
                entry.target = int16_t(node);
            }
            fast[pattern] = entry;
        }
    };
    t.treeCount = 0;
    for (int i = 1; i < 32; ++i) {
        if (t.roots[i] >= 0 && (i == 1 || t.roots[i] != t.roots[i - 1])) {
            addFast(t.roots[i]);
        }
    }
    addFast(t.count1Roots[0]);
    addFast(t.count1Roots[1]);

    for (int i = 0; i < 8207; ++i) {
        t.pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
    }
    for (int i = 0; i < 576; ++i) {
        t.pow2[i] = float(std::pow(2.0, (i - 512) / 4.0));
    }
    const double pi = M_PI;
    for (int type = 0; type < 4; ++type) {
        for (int i = 0; i < 36; ++i) {
            double window = std::sin(pi / 36 * (i + 0.5));
            if (type == 1 && i >= 18) {
                window = i < 24 ? 1.0 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0.0;
            } else if (type == 3 && i < 18) {
                window = i < 6 ? 0.0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : 1.0;
            }
            t.windows[type][i] = float(window);
        }
    }
    for (int k = 0; k < 18; ++k) {
        for (int n = 0; n < 18; ++n) {
            t.dctIv18[k][n] = float(std::cos(pi / 72 * (2 * n + 1) * (2 * k + 1)));
        }
    }
    for (int i = 0; i < 12; ++i) {
        for (int k = 0; k < 6; ++k) {
            t.imdctShort[k][i] =
                float(std::sin(pi / 12 * (i + 0.5)) * std::cos(pi / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
        }
    }
    for (int i = 0; i < 8; ++i) {
        const double c = mp3_tables::ALIAS_COEFFICIENTS[i];
        t.cs[i] = float(1.0 / std::sqrt(1.0 + c * c));
        t.ca[i] = float(c / std::sqrt(1.0 + c * c));
    }
    for (int p = 0; p < 7; ++p) {
        const double s = std::sin(p * pi / 12), c = std::cos(p * pi / 12);
        t.intensity1[p][0] = float(s / (s + c));
        t.intensity1[p][1] = float(c / (s + c));
    }
    for (int scale = 0; scale < 2; ++scale) {
        const double io = scale ? std::pow(2.0, -0.5) : std::pow(2.0, -0.25);
        for (int p = 0; p < 32; ++p) {
            const bool odd = p & 1;
            t.intensity2[scale][p][0] = float(odd ? std::pow(io, (p + 1) / 2) : 1.0);
            t.intensity2[scale][p][1] = float(odd ? 1.0 : std::pow(io, p / 2));
        }
    }
    return &t;
}

const Layer3Tables& tables() {
    static const Layer3Tables* t = buildTables();
    return *t;
}

// Reads the main data held in the reservoir; bits past its end read as zero. The reservoir's padding
// lets it load whole words near the end.
struct BitReader {
    const uint8_t* data;
    int end;
    int pos;

    // The next 24 bits, without consuming them.
    uint32_t peek24() const {
        if (pos >= end) {
            return 0;
        }
        const uint8_t* p = data + (pos >> 3);
        const uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        uint32_t value = (word << (pos & 7)) >> 8;
        if (end - pos < 24) {
            value &= ~((1u << (24 - (end - pos))) - 1); // nothing past the end
        }
        return value;
    }
    uint32_t bits(int count) {
        const uint32_t value = count ? peek24() >> (24 - count) : 0;
        pos += count;
        return value;
    }
    uint32_t bit() { return bits(1); }
};

// One Huffman code from the tree at `root`; -1 when no code of the table starts with these bits.
int decodeSymbol(BitReader& br, int root) {
    const Layer3Tables& t = tables();
    const FastEntry& entry = t.fast[t.fastOf[root]][br.peek24() >> 16];
    if (entry.leaf) {
        br.pos += entry.length;
        return entry.target;
    }
    if (entry.target < 0) {
        return -1;
    }
    br.pos += 8;
    int node = entry.target;
    for (;;) {
        const int child = t.nodes[node][br.bit()];
        if (child < 0) {
            return -child - 1;
        }
        if (child == 0) {
            return -1;
        }
        node = child;
    }
}

// Index of the sample-rate slot in the band tables.
int rateSlot(const Mp3FrameHeader& h) {
    return (h.version == 3 ? 0 : h.version == 2 ? 3 : 6) + h.sampleRateIndex;
}

bool readSideInfo(Mp3BitStream* s, const Mp3FrameHeader& h, SideInfo& side) {
    const bool mpeg1 = h.version == 3;
    const int channels = h.channels;
    side.mainDataBegin = int(s->bits(mpeg1 ? 9 : 8));
    s->bits(mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (mpeg1) {
        for (int ch = 0; ch < channels; ++ch) {
            for (int band = 0; band < 4; ++band) {
                side.scfsi[ch][band] = int(s->bits(1));
            }
        }
    }
    bool valid = true;
    for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            GranuleInfo& g = side.granules[gr][ch];
            g.part23Length = int(s->bits(12));
            g.bigValues = int(s->bits(9));
            g.globalGain = int(s->bits(8));
            g.scalefacCompress = int(s->bits(mpeg1 ? 4 : 9));
            g.windowSwitching = int(s->bits(1));
            if (g.windowSwitching) {
                g.blockType = int(s->bits(2));
                g.mixedBlock = int(s->bits(1));
                g.tableSelect[0] = int(s->bits(5));
                g.tableSelect[1] = int(s->bits(5));
                g.tableSelect[2] = 0;
                for (int& gain : g.subblockGain) {
                    gain = int(s->bits(3));
                }
                g.region0Count = g.blockType == 2 && !g.mixedBlock ? 8 : 7;
                g.region1Count = 36;
                if (g.blockType == 0) {
                    valid = false;
                }
            } else {
                for (int& table : g.tableSelect) {
                    table = int(s->bits(5));
                }
                g.region0Count = int(s->bits(4));
                g.region1Count = int(s->bits(3));
                g.blockType = g.mixedBlock = 0;
                g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
            }
            g.preflag = mpeg1 ? int(s->bits(1)) : 0;
            g.scalefacScale = int(s->bits(1));
            g.count1Table = int(s->bits(1));
            if (g.bigValues > 288) {
                valid = false;
            }
        }
    }
    return valid;
}

void readScaleFactorsMpeg1(BitReader& br, const GranuleInfo& g, const int* scfsi, int granule, ScaleFactors& sf) {
    const int slen1 = mp3_tables::SLEN[0][g.scalefacCompress];
    const int slen2 = mp3_tables::SLEN[1][g.scalefacCompress];
    if (g.shortBlocks()) {
        int sfb = 0;
        if (g.mixedBlock) {
            for (; sfb < 8; ++sfb) {
                sf.longBands[sfb] = int(br.bits(slen1));
            }
            sfb = 3;
        }
        for (; sfb < 12; ++sfb) {
            for (int w = 0; w < 3; ++w) {
                sf.shortBands[sfb][w] = int(br.bits(sfb < 6 ? slen1 : slen2));
            }
        }
        for (int w = 0; w < 3; ++w) {
            sf.shortBands[12][w] = 0;
        }
        return;
    }
    static const int groups[5] = {0, 6, 11, 16, 21};
    for (int band = 0; band < 4; ++band) {
        if (granule == 1 && scfsi[band]) {
            continue; // shared with the first granule
        }
        for (int sfb = groups[band]; sfb < groups[band + 1]; ++sfb) {
            sf.longBands[sfb] = int(br.bits(band < 2 ? slen1 : slen2));
        }
    }
    sf.longBands[21] = 0;
}

// Returns whether the granule's scale factors imply preflag (the MPEG-2 form carries it there).
bool readScaleFactorsMpeg2(BitReader& br, const GranuleInfo& g, bool intensityChannel, ScaleFactors& sf) {
    int slen[4] = {};
    int table = 0;
    bool preflag = false;
    const int sfc = g.scalefacCompress;
    if (!intensityChannel) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
        } else if (sfc < 500) {
            const int c = sfc - 400;
            slen[0] = (c >> 2) / 5;
            slen[1] = (c >> 2) % 5;
            slen[2] = c & 3;
            table = 1;
        } else {
            const int c = sfc - 500;
            slen[0] = c / 3;
            slen[1] = c % 3;
            table = 2;
            preflag = true;
        }
    } else {
        const int c = sfc >> 1;
        if (c < 180) {
            slen[0] = c / 36;
            slen[1] = (c % 36) / 6;
            slen[2] = (c % 36) % 6;
            table = 3;
        } else if (c < 244) {
            const int d = c - 180;
            slen[0] = (d & 63) >> 4;
            slen[1] = (d & 15) >> 2;
            slen[2] = d & 3;
            table = 4;
        } else {
            const int d = c - 244;
            slen[0] = d / 3;
            slen[1] = d % 3;
            table = 5;
        }
    }
    const int kind = g.shortBlocks() ? (g.mixedBlock ? 2 : 1) : 0;
    int values[39] = {};
    int limits[39] = {};
    int n = 0;
    for (int part = 0; part < 4; ++part) {
        for (int k = 0; k < mp3_tables::PARTITIONS[table][kind][part]; ++k, ++n) {
            values[n] = int(br.bits(slen[part]));
            limits[n] = (1 << slen[part]) - 1;
        }
    }
    std::memset(&sf, 0, sizeof(sf));
    if (kind == 0) {
        for (int i = 0; i < 21; ++i) {
            sf.longBands[i] = values[i];
            sf.longLimit[i] = limits[i];
        }
        sf.longLimit[21] = limits[20];
    } else {
        const int longCount = kind == 2 ? 6 : 0;
        for (int i = 0; i < longCount; ++i) {
            sf.longBands[i] = values[i];
            sf.longLimit[i] = limits[i];
        }
        const int firstShort = kind == 2 ? 3 : 0;
        for (int i = longCount; i < n; ++i) {
            const int sfb = firstShort + (i - longCount) / 3;
            if (sfb < 12) {
                sf.shortBands[sfb][(i - longCount) % 3] = values[i];
                sf.shortLimit[sfb] = limits[i];
            }
        }
        sf.shortLimit[12] = sf.shortLimit[11];
    }
    return preflag;
}

// Huffman-decodes one granule's 576 values; returns false on a code no table holds or data running
// past the granule. `count` is where the decoded values end (everything after is zero).
bool readHuffman(BitReader& br, const GranuleInfo& g, int end, int slot, int* values, int& count) {
    const Layer3Tables& t = tables();
    const int16_t* bandLong = BAND_LONG[slot];
    const int bigEnd = g.bigValues * 2;
    int region1, region2;
    if (g.shortBlocks()) {
        region1 = 3 * BAND_SHORT[slot][3];
        region2 = 576;
    } else if (g.windowSwitching) {
        region1 = bandLong[8];
        region2 = 576;
    } else {
        region1 = bandLong[std::min(g.region0Count + 1, 22)];
        region2 = bandLong[std::min(g.region0Count + g.region1Count + 2, 22)];
    }
    int i = 0;
    for (; i < bigEnd; i += 2) {
        const int table = g.tableSelect[i < region1 ? 0 : i < region2 ? 1 : 2];
        const int root = t.roots[table];
        if (root < 0) {
            return false;
        }
        int x = 0, y = 0;
        if (table != 0) {
            const int value = decodeSymbol(br, root);
            if (value < 0) {
                return false;
            }
            x = value >> 4;
            y = value & 15;
            const int linbits = mp3_tables::BIG_VALUE_TABLES[table].linbits;
            if (linbits && x == 15) {
                x += int(br.bits(linbits));
            }
            if (x && br.bit()) {
                x = -x;
            }
            if (linbits && y == 15) {
                y += int(br.bits(linbits));
            }
            if (y && br.bit()) {
                y = -y;
            }
        }
        values[i] = x;
        values[i + 1] = y;
        if (br.pos > end) {
            return false;
        }
    }
    const int root = t.count1Roots[g.count1Table];
    while (i + 4 <= 576 && br.pos < end) {
        const int quad = decodeSymbol(br, root);
        if (quad < 0) {
            return false;
        }
        int v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = (quad >> (3 - k)) & 1;
            if (v[k] && br.bit()) {
                v[k] = -1;
            }
        }
        if (br.pos > end) {
            break; // the last quadruple ran past the granule: it is not part of it
        }
        std::memcpy(values + i, v, sizeof(v));
        i += 4;
    }
    count = i;
    std::fill(values + i, values + 576, 0);
    return true;
}

inline float dequantize(int value, float gain) {
    const Layer3Tables& t = tables();
    return value < 0 ? -t.pow43[-value] * gain : t.pow43[value] * gain;
}

inline float gainFor(int quarterSteps) {
    return tables().pow2[std::max(0, std::min(575, quarterSteps + 512))];
}

// First short band of a granule's short part (after the long bands of a mixed block).
int firstShortBand(const GranuleInfo& g, int slot) {
    if (!g.mixedBlock) {
        return 0;
    }
    int sfb = 0;
    while (sfb < 13 && 3 * BAND_SHORT[slot][sfb] < 36) {
        ++sfb;
    }
    return sfb;
}

void requantize(const GranuleInfo& g, const ScaleFactors& sf, int slot, const int* values, int count, float* xr) {
    std::fill(xr, xr + 576, 0.0f);
    const int multiplier = g.scalefacScale ? 4 : 2;
    const int base = g.globalGain - 210;
    const int16_t* bandLong = BAND_LONG[slot];
    const int16_t* bandShort = BAND_SHORT[slot];
    int longEnd = 576;
    if (g.shortBlocks()) {
        longEnd = g.mixedBlock ? 36 : 0;
    }
    for (int sfb = 0; sfb < 22 && bandLong[sfb] < std::min(longEnd, count); ++sfb) {
        const int pre = g.preflag ? mp3_tables::PRETAB[sfb] : 0;
        const float gain = gainFor(base - multiplier * (sf.longBands[sfb] + pre));
        const int end = std::min<int>(std::min<int>(bandLong[sfb + 1], longEnd), count);
        for (int i = bandLong[sfb]; i < end; ++i) {
            xr[i] = dequantize(values[i], gain);
        }
    }
    if (!g.shortBlocks()) {
        return;
    }
    for (int sfb = firstShortBand(g, slot); sfb < 13; ++sfb) {
        const int width = bandShort[sfb + 1] - bandShort[sfb];
        for (int w = 0; w < 3; ++w) {
            const int start = 3 * bandShort[sfb] + w * width;
            if (start >= count) {
                break;
            }
            const float gain = gainFor(base - 8 * g.subblockGain[w] - multiplier * sf.shortBands[sfb][w]);
            const int end = std::min(start + width, count);
            for (int i = start; i < end; ++i) {
                xr[i] = dequantize(values[i], gain);
            }
        }
    }
}

struct StereoContext {
    float (*xr)[576];
    bool midSide;
    bool mpeg1;
    int intensityScale;
};

void midSide(const StereoContext& c, int start, int count) {
    constexpr float r = 0.70710678118654752f;
    for (int i = start; i < start + count; ++i) {
        const float m = c.xr[0][i], s = c.xr[1][i];
        c.xr[0][i] = (m + s) * r;
        c.xr[1][i] = (m - s) * r;
    }
}

void intensityBand(const StereoContext& c, int start, int count, int position, int limit) {
    const bool legal = c.mpeg1 ? position < 7 : position != limit;
    if (!legal) {
        if (c.midSide) {
            midSide(c, start, count);
        }
        return;
    }
    const Layer3Tables& t = tables();
    const float* k = c.mpeg1 ? t.intensity1[position] : t.intensity2[c.intensityScale][position & 31];
    for (int i = start; i < start + count; ++i) {
        const float l = c.xr[0][i];
        c.xr[0][i] = l * k[0];
        c.xr[1][i] = l * k[1];
    }
}

bool anyNonZero(const float* x, int start, int count) {
    for (int i = start; i < start + count; ++i) {
        if (x[i] != 0.0f) {
            return true;
        }
    }
    return false;
}

void processStereo(const StereoContext& c, const GranuleInfo& right, const ScaleFactors& sf, bool intensity, int slot) {
    if (!intensity) {
        if (c.midSide) {
            midSide(c, 0, 576);
        }
        return;
    }
    const int16_t* bandLong = BAND_LONG[slot];
    const int16_t* bandShort = BAND_SHORT[slot];
    const float* r = c.xr[1];
    const int limit1 = c.mpeg1 ? 7 : -1;
    auto longBands = [&](int bandCount, int nonZeroAbove) {
        int start = 0;
        for (int sfb = bandCount - 1; sfb >= 0; --sfb) {
            if (anyNonZero(r, bandLong[sfb], bandLong[sfb + 1] - bandLong[sfb])) {
                start = sfb + 1;
                break;
            }
        }
        if (nonZeroAbove) {
            start = bandCount;
        }
        for (int sfb = 0; sfb < bandCount; ++sfb) {
            const int width = bandLong[sfb + 1] - bandLong[sfb];
            if (sfb < start) {
                if (c.midSide) {
                    midSide(c, bandLong[sfb], width);
                }
            } else {
                const int from = std::min(sfb, 20);
                intensityBand(c, bandLong[sfb], width, sf.longBands[from], c.mpeg1 ? limit1 : sf.longLimit[from]);
            }
        }
    };
    if (!right.shortBlocks()) {
        longBands(22, 0);
        return;
    }
    const int first = firstShortBand(right, slot);
    bool shortNonZero = false;
    for (int w = 0; w < 3; ++w) {
        int start = first;
        for (int sfb = 12; sfb >= first; --sfb) {
            const int width = bandShort[sfb + 1] - bandShort[sfb];
            if (anyNonZero(r, 3 * bandShort[sfb] + w * width, width)) {
                start = sfb + 1;
                shortNonZero = true;
                break;
            }
        }
        for (int sfb = first; sfb < 13; ++sfb) {
            const int width = bandShort[sfb + 1] - bandShort[sfb];
            const int at = 3 * bandShort[sfb] + w * width;
            if (sfb < start) {
                if (c.midSide) {
                    midSide(c, at, width);
                }
            } else {
                const int from = std::min(sfb, 11);
                intensityBand(c, at, width, sf.shortBands[from][w], c.mpeg1 ? limit1 : sf.shortLimit[from]);
            }
        }
    }
    if (first > 0) {
        int longCount = 0;
        while (longCount < 22 && bandLong[longCount] < 36) {
            ++longCount;
        }
        longBands(longCount, shortNonZero);
    }
}

// Short-block values arrive band by band, window by window; the transforms want each subband's
// values interleaved by window.
void reorder(const GranuleInfo& g, int slot, float* xr) {
    if (!g.shortBlocks()) {
        return;
    }
    const int16_t* bandShort = BAND_SHORT[slot];
    float copy[576];
    std::memcpy(copy, xr, sizeof(copy));
    for (int sfb = firstShortBand(g, slot); sfb < 13; ++sfb) {
        const int width = bandShort[sfb + 1] - bandShort[sfb];
        const int base = 3 * bandShort[sfb];
        for (int w = 0; w < 3; ++w) {
            for (int k = 0; k < width; ++k) {
                xr[base + 3 * k + w] = copy[base + w * width + k];
            }
        }
    }
}

void reduceAliases(const GranuleInfo& g, float* xr) {
    if (g.shortBlocks() && !g.mixedBlock) {
        return;
    }
    const Layer3Tables& t = tables();
    const int bands = g.shortBlocks() ? 2 : 32;
    for (int sb = 1; sb < bands; ++sb) {
        for (int i = 0; i < 8; ++i) {
            float& lower = xr[18 * sb - 1 - i];
            float& upper = xr[18 * sb + i];
            const float a = lower, b = upper;
            lower = a * t.cs[i] - b * t.ca[i];
            upper = b * t.cs[i] + a * t.ca[i];
        }
    }
}

// IMDCT with overlap-add and frequency inversion; `time` receives 18 slots of 32 subband samples.
// Subbands from `active` up hold only zeros: their output is what overlaps from the last granule.
void inverseTransform(const GranuleInfo& g, const float* xr, int active, float (*overlap)[18], float (*time)[32]) {
    const Layer3Tables& t = tables();
    for (int sb = 0; sb < 32; ++sb) {
        const float* in = xr + 18 * sb;
        float z[36] = {};
        const bool shortHere = g.shortBlocks() && !(g.mixedBlock && sb < 2);
        if (sb >= active) {
            // nothing new: z stays zero
        } else if (shortHere) {
            for (int w = 0; w < 3; ++w) {
                float y[12] = {};
                for (int k = 0; k < 6; ++k) {
                    const float x = in[3 * k + w];
                    for (int i = 0; i < 12; ++i) {
                        y[i] += x * t.imdctShort[k][i];
                    }
                }
                for (int i = 0; i < 12; ++i) {
                    z[6 + 6 * w + i] += y[i];
                }
            }
        } else {
            // The 36-point IMDCT is an 18-point DCT-IV read out with its symmetries.
            // Five four-lane sums stay in registers across the 18 inputs.
            typedef float Float4 __attribute__((vector_size(16)));
            Float4 acc[5] = {};
            for (int k = 0; k < 18; ++k) {
                const float x = in[k];
                for (int v = 0; v < 5; ++v) {
                    Float4 row;
                    std::memcpy(&row, t.dctIv18[k] + 4 * v, sizeof(row));
                    acc[v] += x * row;
                }
            }
            float y[20];
            std::memcpy(y, acc, sizeof(y));
            const int type = g.windowSwitching && !(g.mixedBlock && sb < 2) ? g.blockType : 0;
            const float* window = t.windows[type];
            for (int i = 0; i < 9; ++i) {
                z[i] = y[i + 9] * window[i];
                z[27 + i] = -y[i] * window[27 + i];
            }
            for (int i = 9; i < 27; ++i) {
                z[i] = -y[26 - i] * window[i];
            }
        }
        float* previous = overlap[sb];
        for (int i = 0; i < 18; ++i) {
            float value = z[i] + previous[i];
            previous[i] = z[18 + i];
            if ((sb & 1) && (i & 1)) {
                value = -value;
            }
            time[i][sb] = value;
        }
    }
}

// Subbands that hold a non-zero value, counted from the lowest.
int activeSubbands(const float* xr) {
    int last = 575;
    while (last >= 0 && xr[last] == 0.0f) {
        --last;
    }
    return last / 18 + 1;
}

} // namespace

namespace mp3_detail {

void prepareLayer3Tables() {
    tables();
}

int decodeLayer3(Mp3Decoder* decoder) {
    Mp3BitStream* s = decoder->stream;
    const Mp3FrameHeader& h = decoder->header;
    const int channels = h.channels;
    const bool mpeg1 = h.version == 3;
    const int granules = mpeg1 ? 2 : 1;
    const int slot = rateSlot(h);
    if (s->available() < uint64_t(h.sideInfoBytes) * 8) {
        return MP3_NEED_DATA;
    }
    SideInfo side{};
    const bool sideValid = readSideInfo(s, h, side);
    if (s->available() < uint64_t(h.mainDataBytes) * 8) {
        return MP3_NEED_DATA;
    }
    // The bit reservoir: keep the bytes this frame's main data begins with, then append its own.
    const uint8_t* mainData = s->data + (s->cursor() >> 3);
    int held = decoder->reservoirBytes;
    const int begin = side.mainDataBegin;
    const bool reachable = held >= begin;
    if (held > begin) {
        std::memmove(decoder->reservoir, decoder->reservoir + held - begin, size_t(begin));
        held = begin;
    }
    int length = h.mainDataBytes;
    bool fits = true;
    if (held + length > RESERVOIR_BYTES) {
        // Only free-format frames get here: keep the newest bytes and refuse the frame.
        fits = false;
        if (length >= RESERVOIR_BYTES) {
            mainData += length - RESERVOIR_BYTES;
            length = RESERVOIR_BYTES;
            held = 0;
        } else {
            const int drop = held + length - RESERVOIR_BYTES;
            std::memmove(decoder->reservoir, decoder->reservoir + drop, size_t(held - drop));
            held -= drop;
        }
    }
    std::memcpy(decoder->reservoir + held, mainData, size_t(length));
    held += length;
    decoder->reservoirBytes = held;
    if (!sideValid || !reachable || !fits) {
        return MP3_BAD_FRAME;
    }
    int total = 0;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            total += side.granules[gr][ch].part23Length;
        }
    }
    if (total > held * 8) {
        return MP3_BAD_FRAME;
    }

    const bool midSideMode = h.mode == 1 && (h.modeExtension & 2);
    const bool intensityMode = h.mode == 1 && (h.modeExtension & 1);
    BitReader br{decoder->reservoir, held * 8, 0};
    ScaleFactors scale[2] = {};
    float xr[2][576];
    float time[2][18][32];
    int values[576];
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            GranuleInfo& g = side.granules[gr][ch];
            const int end = br.pos + g.part23Length;
            if (mpeg1) {
                readScaleFactorsMpeg1(br, g, side.scfsi[ch], gr, scale[ch]);
            } else if (readScaleFactorsMpeg2(br, g, intensityMode && ch == 1, scale[ch])) {
                g.preflag = 1;
            }
            if (br.pos > end) {
                return MP3_BAD_FRAME;
            }
            int count = 0;
            if (!readHuffman(br, g, end, slot, values, count)) {
                return MP3_BAD_FRAME;
            }
            requantize(g, scale[ch], slot, values, count, xr[ch]);
            br.pos = end;
        }
        if (channels == 2) {
            const StereoContext context{xr, midSideMode, mpeg1, side.granules[gr][1].scalefacCompress & 1};
            processStereo(context, side.granules[gr][1], scale[1], intensityMode, slot);
        }
        for (int ch = 0; ch < channels; ++ch) {
            const GranuleInfo& g = side.granules[gr][ch];
            reorder(g, slot, xr[ch]);
            reduceAliases(g, xr[ch]);
            inverseTransform(g, xr[ch], activeSubbands(xr[ch]), decoder->overlap[ch], time[ch]);
        }
        for (int slotIndex = 0; slotIndex < 18; ++slotIndex) {
            for (int ch = 0; ch < channels; ++ch) {
                synthesize(decoder, ch, time[ch][slotIndex]);
            }
            advanceOutput(decoder);
        }
    }
    return MP3_OK;
}

} // namespace mp3_detail
