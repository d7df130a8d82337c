#pragma once

// Whole-array gzip compression and decompression.

#include <QtCore/QtGlobal>

class QByteArray;

// The most a gunzip call decodes unless told otherwise: a small download must not be able to
// inflate into all of memory.
constexpr qint64 GUNZIP_DEFAULT_MAX_OUTPUT_SIZE = qint64(1) << 30;

// Compresses the whole of source into one gzip stream. Levels above 9 mean 9, negative levels
// zlib's default. An empty source gives an empty destination (no header) and true.
bool gzip(QByteArray source, QByteArray& destination, int compressionLevel = -1);

// Decodes the first gzip member of source; anything after it is ignored. Returns false for data
// that is not gzip, a damaged or truncated stream, or one that decodes to more than
// maxOutputSize bytes; destination then holds what was decoded so far (at most maxOutputSize).
bool gunzip(QByteArray source, QByteArray& destination, qint64 maxOutputSize = GUNZIP_DEFAULT_MAX_OUTPUT_SIZE);
