#pragma once

// Writes a whole frame to one ".zbb" file: a JSON chunk describing every batch and every object the
// frame reaches, a BIN chunk with the bytes of its buffers, and one KTX chunk per captured texture.

#include <functional>
#include <memory>
#include <string>

#include "Forward.h"

namespace storage {
class Storage;
using StoragePointer = std::shared_ptr<const Storage>;
} // namespace storage

namespace gpu {

// A texture as a complete KTX 1.1 file, or nothing.
using TextureCapturer = std::function<storage::StoragePointer(const TexturePointer&)>;

// Writes filename + ".zbb". Throws std::runtime_error when the file can't be made, or "capture too
// large" when it would not fit the format's 32-bit lengths (nothing is written then).
void writeFrame(const std::string& filename, const FramePointer& frame,
                const TextureCapturer& capturer = TextureCapturer());

// The capturer display plug-ins hand to writeFrame: every mip and face the texture's storage holds,
// in a KTX file made in memory.
storage::StoragePointer captureTextureAsKtx(const TexturePointer& texture);

} // namespace gpu
