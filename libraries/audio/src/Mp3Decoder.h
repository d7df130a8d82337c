#pragma once

// MPEG audio (Layers I, II and III; MPEG-1, MPEG-2 and 2.5) decoding of a stream held in one memory
// buffer into interleaved 16-bit PCM, frame by frame: bit stream, frame headers, synchronisation with
// confirmation, ID3v2 and VBR-tag skipping, and the frames' sample reconstruction.

#include <cstddef>
#include <cstdint>

enum Mp3Status : int {
    MP3_OK = 0,
    MP3_NO_SYNC = 1,
    MP3_NEED_DATA = 2,
    MP3_BAD_FRAME = 3,
    MP3_VBR_TAG_SKIPPED = 4,
    MP3_BAD_PARAMETER = 6,
};

struct Mp3FrameHeader {
    int32_t version; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    int32_t layer;   // 1, 2 or 3
    int32_t crcPresent;
    int32_t bitRateIndex;
    int32_t sampleRateIndex;
    int32_t padding;
    int32_t privateBit;
    int32_t mode; // 3: single channel
    int32_t modeExtension;
    int32_t copyright;
    int32_t original;
    int32_t emphasis;
    int32_t bitRate;    // bits per second
    int32_t sampleRate; // Hz
    int32_t bitsPerSample;
    int32_t samplesPerFrame; // per channel
    int32_t channels;
    int32_t slotBits;
    int32_t frameSlots;
    int32_t mainDataBytes;
    int32_t frameBits;
    int32_t sideInfoBytes;
};

struct Mp3BitStream;
struct Mp3Decoder;

Mp3BitStream* mp3BitStreamCreate();
void mp3BitStreamDestroy(Mp3BitStream* stream);
int mp3BitStreamSetData(Mp3BitStream* stream, const uint8_t* data, size_t size);

Mp3Decoder* mp3DecoderCreate(Mp3BitStream* stream, int mode);
void mp3DecoderDestroy(Mp3Decoder* decoder);

int mp3SkipId3v2Tag(Mp3Decoder* decoder);
int mp3Sync(Mp3Decoder* decoder);
int mp3DecodeHeader(Mp3Decoder* decoder, const Mp3FrameHeader** header);
int mp3SkipVbrTag(Mp3Decoder* decoder, const Mp3FrameHeader* header);
int mp3DecodeFrame(Mp3Decoder* decoder, int16_t* output, size_t capacityBytes);
