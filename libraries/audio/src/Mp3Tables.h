#pragma once

// The MPEG audio standards' published tables: Huffman codes, scale-factor bands, Layer II bit
// allocation and the synthesis window. Everything derived from them is computed at start-up.

#include <cstdint>

namespace mp3_tables {

// One big-values Huffman table: codes and lengths of every (x, y) pair, x major, x and y below `size`.
struct HuffmanSource {
    const uint16_t* codes; // null for the tables the standards leave unused (4 and 14)
    const uint8_t* lengths;
    int size;
    int linbits;
};

extern const HuffmanSource BIG_VALUE_TABLES[32];
// Count1 table A, by the quadruple v w x y read as a 4-bit number; table B is the 4-bit complement.
extern const uint8_t COUNT1_A_CODES[16];
extern const uint8_t COUNT1_A_LENGTHS[16];

// Scale-factor band starts (and the end) by sample-rate slot: 0-2 MPEG-1 44100, 48000, 32000;
// 3-5 MPEG-2 22050, 24000, 16000; 6-8 MPEG-2.5 11025, 12000, 8000.
extern const int16_t BAND_LONG[9][23];
extern const int16_t BAND_SHORT[9][14];
extern const uint8_t PRETAB[22];
// MPEG-1 scalefac_compress: bits of the lower and upper band groups.
extern const uint8_t SLEN[2][16];
// MPEG-2 scale-factor partitions: [table][block kind: long, short, mixed][partition].
extern const uint8_t PARTITIONS[6][3][4];

// Alias-reduction butterflies' published coefficients.
extern const float ALIAS_COEFFICIENTS[8];

// Synthesis window, first half (index 0 to 256), in units of 2^-16; the rest mirrors it.
extern const int32_t SYNTHESIS_WINDOW[257];

// Layer II bit allocation: per subband, the allocation field's width and the quantiser levels each
// allocation code selects (0 for code 0, no samples).
struct AllocationRow {
    int bits;
    const uint16_t* levels;
};
struct AllocationTable {
    int subbands;
    const AllocationRow* rows;
};
// 0-3: the MPEG-1 tables for high rates (27 and 30 subbands) and low rates (8 and 12 subbands);
// 4: the low-sampling-frequency table.
extern const AllocationTable ALLOCATION_TABLES[5];

} // namespace mp3_tables
