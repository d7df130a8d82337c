#pragma once

// A recorded, backend-independent list of GPU commands. A command holds no pointers: objects go to
// per-kind caches and bulk values to the data bytes, and its parameter cells hold their indices and
// offsets. The backend walks the list on the present thread.

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "Buffer.h"
#include "Forward.h"
#include "Sampler.h"
#include "Transform.h"

// The command table: id, name. Ids are read by the backend's dispatch table and names are written
// by the frame capture, so neither may change; ids without a recording operation keep their place.
#define GPU_BATCH_COMMANDS(X)                                                                                          \
    X(0, draw)                                                                                                         \
    X(1, drawIndexed)                                                                                                  \
    X(2, drawInstanced)                                                                                                \
    X(3, drawIndexedInstanced)                                                                                         \
    X(4, multiDrawIndirect)                                                                                            \
    X(5, multiDrawIndexedIndirect)                                                                                     \
    X(6, setInputFormat)                                                                                               \
    X(7, setInputBuffer)                                                                                               \
    X(8, setIndexBuffer)                                                                                               \
    X(9, setIndirectBuffer)                                                                                            \
    X(10, setModelTransform)                                                                                           \
    X(11, setViewTransform)                                                                                            \
    X(12, setProjectionTransform)                                                                                      \
    X(13, setProjectionJitterEnabled)                                                                                  \
    X(14, setProjectionJitterSequence)                                                                                 \
    X(15, setProjectionJitterScale)                                                                                    \
    X(16, setViewportTransform)                                                                                        \
    X(17, setDepthRangeTransform)                                                                                      \
    X(18, saveViewProjectionTransform)                                                                                 \
    X(19, setSavedViewProjectionTransform)                                                                             \
    X(20, copySavedViewProjectionTransformToBuffer)                                                                    \
    X(21, setPipeline)                                                                                                 \
    X(22, setStateBlendFactor)                                                                                         \
    X(23, setStateScissorRect)                                                                                         \
    X(24, setUniformBuffer)                                                                                            \
    X(25, setResourceBuffer)                                                                                           \
    X(26, setResourceTexture)                                                                                          \
    X(27, setResourceTextureTable)                                                                                     \
    X(28, setResourceFramebufferSwapChainTexture)                                                                      \
    X(29, setFramebuffer)                                                                                              \
    X(30, setFramebufferSwapChain)                                                                                     \
    X(31, clearFramebuffer)                                                                                            \
    X(32, blit)                                                                                                        \
    X(33, generateTextureMips)                                                                                         \
    X(34, generateTextureMipsWithPipeline)                                                                             \
    X(35, advance)                                                                                                     \
    X(36, beginQuery)                                                                                                  \
    X(37, endQuery)                                                                                                    \
    X(38, getQuery)                                                                                                    \
    X(39, resetStages)                                                                                                 \
    X(40, disableContextViewCorrection)                                                                                \
    X(41, restoreContextViewCorrection)                                                                                \
    X(42, setContextMirrorViewCorrection)                                                                              \
    X(43, disableContextStereo)                                                                                        \
    X(44, restoreContextStereo)                                                                                        \
    X(45, runLambda)                                                                                                   \
    X(46, startNamedCall)                                                                                              \
    X(47, stopNamedCall)                                                                                               \
    X(48, glUniform1i)                                                                                                 \
    X(49, glUniform1f)                                                                                                 \
    X(50, glUniform2f)                                                                                                 \
    X(51, glUniform3f)                                                                                                 \
    X(52, glUniform4f)                                                                                                 \
    X(53, glUniform3fv)                                                                                                \
    X(54, glUniform4fv)                                                                                                \
    X(55, glUniform4iv)                                                                                                \
    X(56, glUniformMatrix3fv)                                                                                          \
    X(57, glUniformMatrix4fv)                                                                                          \
    X(58, pushProfileRange)                                                                                            \
    X(59, popProfileRange)

namespace gpu {

class TextureView;

// The four model matrices of one draw; the shaders declare the same structure.
struct TransformObject {
    glm::mat4 _model;
    glm::mat4 _modelInverse;
    glm::mat4 _previousModel;
    glm::mat4 _previousModelInverse;
};
static_assert(sizeof(TransformObject) == 256, "the shaders read 256-byte transform objects");

enum Primitive : uint32_t {
    POINTS = 0,
    LINES,
    LINE_STRIP,
    TRIANGLES,
    TRIANGLE_STRIP,
    NUM_PRIMITIVES,
};

class Batch {
public:
#define GPU_BATCH_COMMAND_ENUM(id, name) COMMAND_##name = id,
    enum Command : uint32_t { GPU_BATCH_COMMANDS(GPU_BATCH_COMMAND_ENUM) NUM_COMMANDS };
#undef GPU_BATCH_COMMAND_ENUM
    // The command-name table, indexed by id.
    static const char* const COMMAND_NAMES[NUM_COMMANDS];

    static constexpr uint32_t MAX_NUM_UNIFORM_BUFFERS = 14;
    static constexpr uint32_t MAX_NUM_RESOURCE_BUFFERS = 16;
    static constexpr uint32_t MAX_NUM_RESOURCE_TEXTURES = 16;
    static constexpr uint32_t MAX_TRANSFORM_SAVE_SLOT_COUNT = 160;

    // One 8-byte cell: a 64-bit value, or a 32-bit one in the low four bytes with the rest zero.
    class Param {
    public:
        Param() = default;
        Param(uint64_t value) : _bits(value) {}
        Param(int32_t value) : _bits(uint32_t(value)) {}
        Param(uint32_t value) : _bits(value) {}
        Param(float value) {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            _bits = bits;
        }
        uint64_t _size() const { return _bits; }
        uint32_t _uint() const { return uint32_t(_bits); }
        int32_t _int() const { return int32_t(uint32_t(_bits)); }
        float _float() const {
            const uint32_t bits = uint32_t(_bits);
            float value;
            std::memcpy(&value, &bits, 4);
            return value;
        }

    private:
        uint64_t _bits{0};
    };
    static_assert(sizeof(uint64_t) == 8, "cells are 8 bytes");

    struct DrawCallInfo {
        uint16_t index{0};
        uint16_t unused{0};
    };
    using DrawCallInfoBuffer = std::vector<DrawCallInfo>;

    struct NamedBatchData;
    using NamedBatchFunction = std::function<void(Batch&, NamedBatchData&)>;
    struct NamedBatchData {
        Buffers buffers;
        NamedBatchFunction function;
        DrawCallInfoBuffer drawCallInfos;
    };

    template <typename T>
    class Cache {
    public:
        size_t cache(const T& value) {
            _items.push_back(value);
            return _items.size() - 1;
        }
        const T& get(size_t index) const { return _items[index]; }
        size_t size() const { return _items.size(); }
        void clear() { _items.clear(); }
        void reserve(size_t count) { _items.reserve(count); }
        size_t capacity() const { return _items.capacity(); }
        const std::vector<T>& items() const { return _items; }

    private:
        std::vector<T> _items;
    };

    using Commands = std::vector<uint32_t>;
    using CommandOffsets = std::vector<uint64_t>;
    using Params = std::vector<Param>;
    using Lambda = std::function<void()>;

    explicit Batch(const std::string& name = std::string());
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void clear();
    void setName(const std::string& name) {
        _name = name;
    }
    const std::string& getName() const {
        return _name;
    }

    // Bytes appended to data (zeros when bytes is null); returns where they start.
    size_t cacheData(size_t size, const void* bytes);

    // Draws
    void draw(Primitive primitiveType, uint32_t numVertices, uint32_t startVertex = 0);
    void drawIndexed(Primitive primitiveType, uint32_t numIndices, uint32_t startIndex = 0);
    void drawInstanced(uint32_t numInstances, Primitive primitiveType, uint32_t numVertices, uint32_t startVertex = 0,
                       uint32_t startInstance = 0);
    void drawIndexedInstanced(uint32_t numInstances, Primitive primitiveType, uint32_t numIndices,
                              uint32_t startIndex = 0, uint32_t startInstance = 0);
    // Draws whose parameters the indirect buffer holds, one record per draw at its stride.
    void multiDrawIndirect(uint32_t numCommands, Primitive primitiveType);
    void multiDrawIndexedIndirect(uint32_t numCommands, Primitive primitiveType);

    // Input assembly
    void setInputFormat(const Stream::FormatPointer& format);
    void setInputBuffer(uint8_t channel, const BufferPointer& buffer, Offset offset, Offset stride);
    void setInputBuffer(uint8_t channel, const BufferView& view);
    void setInputStream(uint8_t startChannel, const BufferStream& stream);
    void setIndexBuffer(uint8_t type, const BufferPointer& buffer, Offset offset);
    void setIndexBuffer(const BufferView& view);
    void setIndirectBuffer(const BufferPointer& buffer, Offset offset = 0, Offset stride = 0);

    // Transforms and view state
    void setModelTransform(const Transform& model);
    void setModelTransform(const Transform& model, const Transform& previousModel);
    void setViewTransform(const Transform& view, bool camera = true);
    void setProjectionTransform(const glm::mat4& projection);
    void setProjectionJitterEnabled(bool enabled);
    void restoreProjectionJitter();
    void setProjectionJitterSequence(const glm::vec2* sequence, size_t count);
    void setProjectionJitterScale(float scale);
    void setViewportTransform(const glm::ivec4& viewport);
    void saveViewProjectionTransform(uint32_t saveSlot);
    void setSavedViewProjectionTransform(uint32_t saveSlot);
    void copySavedViewProjectionTransformToBuffer(uint32_t saveSlot, const BufferPointer& buffer, Offset offset);

    // Pipeline and state
    void setPipeline(const PipelinePointer& pipeline);
    void setStateScissorRect(const glm::ivec4& rect);

    // Resources
    void setUniformBuffer(uint32_t slot, const BufferPointer& buffer, Offset offset, Offset size);
    void setUniformBuffer(uint32_t slot, const BufferView& view);
    void setResourceBuffer(uint32_t slot, const BufferPointer& buffer);
    void setResourceTexture(uint32_t slot, const TexturePointer& texture);
    void setResourceTexture(uint32_t slot, const TextureView& view);
    void setResourceTextureTable(const TextureTablePointer& table, uint32_t slot = 0);
    void setResourceFramebufferSwapChainTexture(uint32_t slot, const SwapChainPointer& swapChain, int32_t index,
                                                uint32_t renderBufferSlot = 0);

    // Framebuffers
    void setFramebuffer(const FramebufferPointer& framebuffer);
    void setFramebufferSwapChain(const SwapChainPointer& swapChain, int32_t index);
    void clearFramebuffer(uint32_t targets, const glm::vec4& color, float depth, int32_t stencil,
                          bool enableScissor = false);
    void clearColorFramebuffer(uint32_t targets, const glm::vec4& color, bool enableScissor = false);
    void clearDepthFramebuffer(float depth, bool enableScissor = false);
    void clearDepthStencilFramebuffer(float depth, int32_t stencil, bool enableScissor = false);
    void blit(const FramebufferPointer& source, const glm::ivec4& sourceRect, const FramebufferPointer& destination,
              const glm::ivec4& destinationRect);
    void advance(const SwapChainPointer& swapChain);

    // Textures
    void generateTextureMips(const TexturePointer& texture);
    void generateTextureMipsWithPipeline(const TexturePointer& texture, int32_t numMips = -1);

    // Queries
    void beginQuery(const QueryPointer& query);
    void endQuery(const QueryPointer& query);
    void getQuery(const QueryPointer& query);

    // Context switches
    void resetStages();
    void disableContextViewCorrection();
    void restoreContextViewCorrection();
    void setContextMirrorViewCorrection(bool enabled);
    void disableContextStereo();
    void restoreContextStereo();

    // Named calls
    void startNamedCall(const std::string& name);
    void stopNamedCall();

    // Runs on the present thread while the batch executes.
    void runLambda(const Lambda& lambda);
    void pushProfileRange(const char* name);
    void popProfileRange();
    void setupNamedCalls(const std::string& name, const NamedBatchFunction& function);
    BufferPointer& getNamedBuffer(const std::string& name, uint8_t index = 0);

    // Shader uniforms
    void _glUniform1f(int32_t location, float x);
    void _glUniform2f(int32_t location, float x, float y);
    void _glUniform3f(int32_t location, float x, float y, float z);
    void _glUniform4f(int32_t location, float x, float y, float z, float w);
    void _glUniform3fv(int32_t location, int32_t count, const float* values);
    void _glUniform4fv(int32_t location, int32_t count, const float* values);
    void _glUniformMatrix3fv(int32_t location, int32_t count, bool transpose, const float* values);
    void _glUniformMatrix4fv(int32_t location, int32_t count, bool transpose, const float* values);

    void setDrawcallUniform(uint16_t uniform) {
        _drawcallUniform = uniform;
    }
    uint16_t getDrawcallUniform() const {
        return _drawcallUniform;
    }
    void setDrawcallUniformReset(uint16_t uniform) {
        _drawcallUniformReset = uniform;
    }
    uint16_t getDrawcallUniformReset() const {
        return _drawcallUniformReset;
    }
    void enableStereo(bool enabled = true) {
        _enableStereo = enabled;
    }
    bool isStereoEnabled() const {
        return _enableStereo;
    }
    void enableSkybox(bool enabled = true) {
        _enableSkybox = enabled;
    }
    bool isSkyboxEnabled() const {
        return _enableSkybox;
    }
    bool isJitterOnProjectionEnabled() const {
        return _isJitterOnProjectionEnabled;
    }

    void captureDrawCallInfo();
    const DrawCallInfoBuffer& getDrawCallInfoBuffer() const;

    // End of recording: emit the named calls, then snapshot (frame path) or flush (immediate path)
    // the dirty buffers. Exactly once per recording.
    void finishFrame(Buffer::Updates& updates);
    void flush();

    // What the backend and the frame capture read.
    const Commands& getCommands() const {
        return _commands;
    }
    const CommandOffsets& getCommandOffsets() const {
        return _commandOffsets;
    }
    const Params& getParams() const {
        return _params;
    }
    const std::vector<uint8_t>& getData() const {
        return _data;
    }
    const std::vector<TransformObject>& getObjects() const {
        return _objects;
    }
    std::vector<TransformObject>& editObjects() {
        return _objects;
    }
    const DrawCallInfoBuffer& getDrawCallInfos() const {
        return _drawCallInfos;
    }
    const std::map<std::string, NamedBatchData>& getNamedData() const {
        return _namedData;
    }
    const std::string& getCurrentNamedCall() const {
        return _currentNamedCall;
    }
    bool isPreviousModelUpdateNeeded() const {
        return _mustUpdatePreviousModels;
    }
    void setPreviousModelUpdated() {
        _mustUpdatePreviousModels = false;
    }
    const Transform& getCurrentModel() const {
        return _currentModel;
    }
    const Transform& getPreviousModel() const {
        return _previousModel;
    }
    // The cells of command i.
    std::pair<size_t, size_t> getParamRange(size_t command) const;

    Cache<BufferPointer> _buffers;
    Cache<TexturePointer> _textures;
    Cache<TextureTablePointer> _textureTables;
    Cache<Sampler> _samplers;
    Cache<Stream::FormatPointer> _streamFormats;
    Cache<Transform> _transforms;
    Cache<PipelinePointer> _pipelines;
    Cache<FramebufferPointer> _framebuffers;
    Cache<SwapChainPointer> _swapChains;
    Cache<QueryPointer> _queries;
    Cache<Lambda> _lambdas;
    Cache<std::string> _profileRanges;
    Cache<std::string> _names;

    // The process-wide size hints new batches reserve, in list order: commands, command offsets,
    // parameters, data, objects, draw-call infos, then the caches in declaration order.
    enum Mark {
        MARK_COMMANDS = 0,
        MARK_COMMAND_OFFSETS,
        MARK_PARAMS,
        MARK_DATA,
        MARK_OBJECTS,
        MARK_DRAW_CALL_INFOS,
        MARK_BUFFERS,
        MARK_TEXTURES,
        MARK_TEXTURE_TABLES,
        MARK_SAMPLERS,
        MARK_STREAM_FORMATS,
        MARK_TRANSFORMS,
        MARK_PIPELINES,
        MARK_FRAMEBUFFERS,
        MARK_SWAP_CHAINS,
        MARK_QUERIES,
        MARK_LAMBDAS,
        MARK_NAMES,
        NUM_MARKS,
    };
    static size_t getSizeMark(Mark mark);

private:
    void recordCommand(Command command) {
        _commands.push_back(command);
        _commandOffsets.push_back(_params.size());
    }
    void emitNamedCalls();
    void raiseMarks(bool all);
    void captureNamedDrawCallInfo(const std::string& name);
    void warnSlot(const char* label, uint32_t slot, const char* phrase, uint32_t limit) const;

    DrawCallInfoBuffer _drawCallInfos;
    std::string _currentNamedCall;
    Commands _commands;
    CommandOffsets _commandOffsets;
    Params _params;
    std::vector<uint8_t> _data;
    bool _invalidModel{true};
    Transform _currentModel;
    Transform _previousModel;
    bool _mustUpdatePreviousModels{true};
    bool _objectIndexWrapWarned{false};
    std::vector<TransformObject> _objects;
    std::map<std::string, NamedBatchData> _namedData;
    bool _isJitterOnProjectionEnabled{false};
    uint16_t _drawcallUniform{0};
    uint16_t _drawcallUniformReset{0};
    bool _enableStereo{true};
    bool _enableSkybox{false};
    std::string _name;
};

// The identity view, not a camera: overlays, effects and display plug-ins draw in view space.
void setIdentityViewTransform(Batch& batch);

} // namespace gpu
