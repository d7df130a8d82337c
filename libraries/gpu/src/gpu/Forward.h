#pragma once

// Shared-pointer names of the GPU objects, and the backend object every one of them may carry.

#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {

using Byte = uint8_t;
using Size = uint64_t;
using Offset = uint64_t;
using Stamp = uint32_t;
using uint32 = uint32_t;
using int32 = int32_t;
using uint16 = uint16_t;
using uint8 = uint8_t;

// The backend's object attached to a GPU resource; it dies with its owner.
class GPUObject {
public:
    virtual ~GPUObject() = default;
};

// The one backend object of a resource: made by the backend on first use, deleted with the resource.
class GPUObjectHolder {
public:
    GPUObject* getGPUObject() const { return _gpuObject.get(); }
    void setGPUObject(GPUObject* object) const { _gpuObject.reset(object); }

private:
    mutable std::unique_ptr<GPUObject> _gpuObject;
};

class Backend;
using BackendPointer = std::shared_ptr<Backend>;
class Context;
using ContextPointer = std::shared_ptr<Context>;
class Batch;
using BatchPointer = std::shared_ptr<Batch>;
class Frame;
using FramePointer = std::shared_ptr<Frame>;
class Buffer;
using BufferPointer = std::shared_ptr<Buffer>;
using Buffers = std::vector<BufferPointer>;
class BufferView;
class Texture;
using TexturePointer = std::shared_ptr<Texture>;
using Textures = std::vector<TexturePointer>;
class TextureTable;
using TextureTablePointer = std::shared_ptr<TextureTable>;
class TextureView;
class Framebuffer;
using FramebufferPointer = std::shared_ptr<Framebuffer>;
class SwapChain;
using SwapChainPointer = std::shared_ptr<SwapChain>;
class Shader;
using ShaderPointer = std::shared_ptr<Shader>;
using Shaders = std::vector<ShaderPointer>;
class State;
using StatePointer = std::shared_ptr<State>;
class Pipeline;
using PipelinePointer = std::shared_ptr<Pipeline>;
class Query;
using QueryPointer = std::shared_ptr<Query>;
class RangeTimer;
using RangeTimerPointer = std::shared_ptr<RangeTimer>;
class Sampler;
class Element;
class BufferStream;
struct SphericalHarmonics;
using SHPointer = std::shared_ptr<SphericalHarmonics>;

namespace Stream {
class Format;
using FormatPointer = std::shared_ptr<Format>;
} // namespace Stream

} // namespace gpu
