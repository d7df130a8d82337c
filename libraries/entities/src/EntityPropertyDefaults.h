#pragma once

// The property defaults that are not plain constants, named as the property table names them;
// built once at start-up.

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <glm/gtc/quaternion.hpp>

#include <NumericalConstants.h>

// The quiet NaN with bit pattern 0xFFC00000: "not set" for particle ranges and colours.
extern const float NAN_FLOAT;
// A rotation of -90 degrees about the X axis.
extern const glm::quat DEFAULT_EMIT_ORIENTATION;
extern const QString DEFAULT_WEB_SOURCE_URL;
extern const QString DEFAULT_WEB_USER_AGENT;
// The empty 16 x 16 x 16 voxel volume.
extern const QByteArray DEFAULT_VOXEL_DATA;

// The voxel blob of an all-zero volume: the three sizes as big-endian 16-bit numbers, then the
// qCompress form (level 9) of x * y * z zero bytes as a big-endian 32-bit length and the bytes.
QByteArray makeEmptyVoxelData(uint16_t x, uint16_t y, uint16_t z);
