#pragma once

// The OpenGL executor of batches: one dispatch table over the batch commands, a transfer pass and a
// render pass per batch, mirrored GL state per stage, and GL objects deleted a frame after release,
// behind a fence. Everything but the release operations runs on the thread holding the context.

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "gpu/Backend.h"
#include "gpu/Batch.h"
#include "gpu/State.h"
#include "gpu/Stream.h"
#include "shaders/Shaders.h"

#include "GLDeviceMemory.h"
#include "ProgramBinaryCache.h"

namespace gpu {
namespace gl {

class GLBackend;
class GLBuffer;
class GLFramebuffer;
class GLTexture;
class GLTextureTransferEngine;
using CommandCall = void (GLBackend::*)(const Batch&, size_t);

class GLBackend : public Backend, public std::enable_shared_from_this<GLBackend> {
public:
    using ExternalRecycler = std::function<void(uint32_t name, void* fence)>;

    // Once per process with the context current: the device and limits query.
    static void init();
    // With the context current: the 4.5 backend from a 4.5 context unless 4.5 is disabled, else 4.1.
    static BackendPointer createBackend();
    // The version createBackend picks for a context version (major << 8 | minor).
    static bool useGL45(uint32_t contextVersion, bool disable45);

    // Device facts, written once by init.
    static GPUMemoryQueryKind gpuMemoryQueryKind();
    static uint64_t totalGPUMemory();
    static uint64_t dedicatedGPUMemory();
    static uint32_t uniformBufferOffsetAlignment();
    static bool hasFreeGPUMemoryQuery();
    static uint64_t getFreeGPUMemory();
    static uint64_t getFreeGPUMemoryEstimate();

    ~GLBackend() override;

    void shutdown() override;
    void render(const Batch& batch) final;
    void syncCache() override;
    void syncProgram(const ShaderPointer& program) override;
    void recycle() const override;
    void downloadFramebuffer(const FramebufferPointer& framebuffer, const glm::ivec4& region,
                             QImage& destImage) override;
    void setCameraCorrection(const glm::mat4& correction, bool reset = false) override;
    bool isTextureManagementSparseEnabled() const override;
    bool isStereo() const override { return _stereo._enable && !_stereo._contextDisable; }

#define GL_BACKEND_HANDLER(id, name) virtual void do_##name(const Batch& batch, size_t paramOffset);
    GPU_BATCH_COMMANDS(GL_BACKEND_HANDLER)
#undef GL_BACKEND_HANDLER

    // Any thread: queue a GL name for deletion at the recycle after next.
    void releaseBuffer(uint32_t name, Size size) const;
    void releaseExternalTexture(uint32_t name, const ExternalRecycler& recycler) const;
    void releaseTexture(uint32_t name, Size size) const;
    void releaseFramebuffer(uint32_t name) const;
    void releaseShader(uint32_t name) const;
    void releaseProgram(uint32_t name) const;
    void releaseQuery(uint32_t name) const;
    void releaseLambda(const std::function<void()>& lambda) const;

    void resetStages();
    // Once per frame from recycle: the transfer engine's memory pass.
    void manageTextureMemory() const;

    // Render state operations: each compares with the mirror and calls GL only on a change.
    virtual void do_setStateFillMode(int32_t mode);
    virtual void do_setStateCullMode(int32_t mode);
    virtual void do_setStateFrontFaceClockwise(bool clockwise);
    virtual void do_setStateDepthClampEnable(bool enable);
    virtual void do_setStateScissorEnable(bool enable);
    virtual void do_setStateMultisampleEnable(bool enable);
    virtual void do_setStateAntialiasedLineEnable(bool enable);
    virtual void do_setStateDepthBias(glm::vec2 bias);
    virtual void do_setStateDepthTest(State::DepthTest test);
    virtual void do_setStateStencil(State::StencilActivation activation, State::StencilTest front,
                                    State::StencilTest back);
    virtual void do_setStateAlphaToCoverageEnable(bool enable);
    virtual void do_setStateSampleMask(uint32_t mask);
    virtual void do_setStateBlend(State::BlendFunction function);
    virtual void do_setStateColorWriteMask(uint32_t mask);

    // What the backend believes GL holds.
    const State::Data& stateCache() const {
        return _pipeline.stateCache;
    }
    State::Signature stateSignature() const {
        return _pipeline.stateSignature;
    }

    // Where the draws of the current pass are, for the stages and for tests.
    int32_t currentDraw() const {
        return _currentDraw;
    }
    uint64_t commandIndex() const {
        return _commandIndex;
    }
    const std::vector<std::string>& profileRanges() const {
        return _profileRangeNames;
    }
    // The GL program of a program shader in the dialect and the variant it runs with now.
    uint32_t getProgramID(const ShaderPointer& program);
    uint32_t getBufferID(const Buffer& buffer);
    uint32_t getBufferIDUnsynced(const Buffer& buffer) const;
    // The version's buffer mirror around a new GL name holding the buffer's contents.
    virtual GLBuffer* newBufferObject(const Buffer& buffer, uint32_t name);
    uint32_t getQueryID(const QueryPointer& query);
    // The framebuffer's GL mirror, made or updated as its attachments changed; null without buffers.
    GLFramebuffer* syncGPUObject(const Framebuffer& framebuffer);
    // 0 for a null framebuffer or one without buffers.
    uint32_t getFramebufferID(const FramebufferPointer& framebuffer);
    // The version's empty framebuffer mirror with a new GL name.
    virtual GLFramebuffer* newFramebufferObject(const Framebuffer& framebuffer) = 0;
    // The framebuffer the output stage draws into (null for the context's own).
    const FramebufferPointer& currentFramebuffer() const {
        return _output.framebuffer;
    }
    // The texture's GL mirror, made on first use; null when the texture can't have one (yet).
    virtual GLTexture* syncGPUObject(const TexturePointer& texture);
    uint32_t getTextureID(const TexturePointer& texture);
    const std::shared_ptr<GLTextureTransferEngine>& textureTransferEngine() const {
        return _textureTransferEngine;
    }
    // What a texture is bound as at a resource slot (null when none), for the stages and tests.
    const TexturePointer& resourceTexture(uint32_t slot) const {
        return _resource.textures[slot].texture;
    }
    const BufferPointer& uniformBuffer(uint32_t slot) const {
        return _uniform.bindings[slot].buffer;
    }

    // The linked location of a uniform the current program's shaders place at a location.
    int32_t lookupUniformLocation(int32_t location) const;

    static const CommandCall commandCalls[Batch::NUM_COMMANDS];

    ProgramBinaryCache& programBinaryCache() {
        return _programBinaryCache;
    }
    void loadProgramBinaryCache();
    void storeProgramBinaryCache() const;

protected:
    GLBackend();

    // The dialect the backend compiles: 4.50 or 4.10 text.
    virtual shader::Dialect shaderDialect() const = 0;

    // Draw preparation of the render pass.
    virtual void updateInput();
    virtual void updateTransform(const Batch& batch);
    virtual void updatePipeline();
    // Transfer pass steps.
    virtual void syncGPUObject(const Buffer& buffer);
    virtual void recordDrawTransform(const Batch& batch);
    virtual void transferTransformState(const Batch& batch);

    virtual void initInput();
    virtual void killInput();
    virtual void resetInputStage();
    bool hasVertexArray() const;
    // Unbinds the array buffer and disables the vertex inputs; false (and nothing done) without a
    // vertex array.
    bool disableVertexInputs();
    // Whether updateInput has anything to apply; a stereo switch marks the format changed.
    bool inputChanged();
    void syncInputStateCache();
    virtual void initTransform();
    virtual void initTextureManagementStage();
    virtual void killTextureManagementStage();

    // The texture steps both versions share (externals, refusals, an existing mirror); true when
    // result is the answer, false when the version must make a new mirror.
    bool syncExistingTexture(const TexturePointer& texture, GLTexture*& result);
    void killTransform();
    void resetTransformStage();
    void syncTransformStateCache();
    // Grows the camera stride by the uniform-buffer alignment until one camera element fits.
    void initCameraStride();
    // Records the current command's camera element when the camera changed.
    void recordCamera();
    // Outside named calls: the current draw's information as the attribute's constant value.
    void setDrawCallInfoConstant(const Batch& batch);
    // Camera elements laid out at the camera stride, and named-call records by name (offsets noted).
    const std::vector<uint8_t>& packCameras();
    const std::vector<uint8_t>& packNamedCallInfos(const Batch& batch);
    // The index buffer's byte offset of a draw's first index, and its GL type.
    uintptr_t indexOffset(uint32_t firstIndex) const;
    uint32_t indexGLType() const;
    void countDraw(uint32_t vertexCount, uint32_t instances, uint32_t primitive);
    struct SavedCameraCopy {
        uint32_t destination{0};
        Offset source{0};
        Offset offset{0};
        Offset count{0};
    };
    // The checks and clamping of a saved-camera copy (with their warnings); false when nothing is
    // to be copied.
    bool prepareSavedCameraCopy(const Batch& batch, size_t paramOffset, SavedCameraCopy& copy);

    std::vector<uint8_t> _transformScratch;

    struct TrashRecord {
        void* fence{nullptr};
        std::vector<std::pair<uint32_t, Size>> buffers;
        std::vector<std::pair<uint32_t, Size>> textures;
        std::vector<std::pair<uint32_t, ExternalRecycler>> externalTextures;
        std::vector<uint32_t> framebuffers;
        std::vector<uint32_t> shaders;
        std::vector<uint32_t> programs;
        std::vector<uint32_t> queries;

        void swapLists(TrashRecord& other);
        void destroy();
    };

    // The camera state of the batch commands, current or saved in a slot.
    struct CameraState {
        Transform view;
        Transform correctedView;
        Transform previousCorrectedView;
        glm::mat4 projection{1.0f};
        glm::mat4 previousProjection{1.0f};
        bool camera{false};
        int64_t cameraBufferOffset{-1};
    };
    // Cameras recorded by the transfer pass, one element per draw whose camera changed, uploaded once
    // per batch and bound per draw by the render pass.
    struct TransformStageState {
        static constexpr size_t CAMERA_ELEMENT_SIZE = 2 * sizeof(TransformCamera);
        using CameraElement = std::array<TransformCamera, 2>;
        struct DrawRecord {
            uint64_t commandIndex;
            int64_t cameraOffset;
        };

        TransformCamera camera;
        std::vector<CameraElement> cameras;
        std::array<CameraState, Batch::MAX_TRANSFORM_SAVE_SLOT_COUNT> savedCameras;
        std::map<std::string, uint64_t> drawCallInfoOffsets;
        uint32_t objectBuffer{0};
        uint32_t cameraBuffer{0};
        uint32_t drawCallInfoBuffer{0};
        uint32_t objectBufferTexture{0};
        uint64_t cameraStride{0};
        CameraState current;
        int32_t currentSavedSlot{-1};
        bool skybox{false};
        glm::mat4 correction{1.0f};
        glm::mat4 correctionInverse{1.0f};
        glm::mat4 unmirroredCorrection{1.0f};
        glm::mat4 mirroredCorrection{1.0f};
        bool mirrorViewCorrection{false};
        bool viewCorrectionEnabled{true};
        std::vector<glm::vec2> jitterSequence;
        glm::vec2 jitterOffset{0.0f};
        float jitterScale{0.0f};
        uint32_t jitterFrame{0};
        bool jitterEnabled{false};
        glm::ivec4 viewport{0, 0, 1, 1};
        glm::vec2 depthRange{0.0f, 1.0f};
        bool invalidView{false};
        bool invalidProjection{false};
        bool invalidViewport{false};
        bool drawCallInfoEnabled{false};
        std::string currentNamedCall;
        std::vector<DrawRecord> drawRecords;
        size_t drawCursor{0};
        int64_t boundCameraOffset{-1};

        // Records the camera of the draw at a command when it changed (transfer pass).
        void preUpdate(uint64_t commandIndex, const StereoState& stereo, const StereoState& previousStereo);
        // Binds the camera of the draw at a command (render pass).
        void update(uint64_t commandIndex);
    };
    struct InputStageState {
        static constexpr uint32_t NUM_CHANNELS = 15;
        bool invalidFormat{false};
        const Stream::Format* format{nullptr};
        std::string formatKey;
        uint32_t attributeActivation{0};
        uint32_t invalidBuffers{0};
        const Buffer* buffers[NUM_CHANNELS]{};
        Offset bufferOffsets[NUM_CHANNELS]{};
        Offset bufferStrides[NUM_CHANNELS]{};
        uint32_t bufferNames[NUM_CHANNELS]{};
        const Buffer* indexBuffer{nullptr};
        Offset indexBufferOffset{0};
        Type indexBufferType{U32};
        const Buffer* indirectBuffer{nullptr};
        Offset indirectBufferOffset{0};
        Offset indirectBufferStride{0};
        uint32_t defaultVAO{0};
        // Divisors depend on it: a change re-specifies every attribute.
        bool lastUpdateStereo{false};
    };
    struct PipelineStageState {
        PipelinePointer pipeline;
        uint32_t program{0};
        const class GLShader* programShader{nullptr};
        bool invalidProgram{false};
        State::Data stateCache;
        State::Signature stateSignature;
        const class GLState* state{nullptr};
        bool invalidState{false};
    };

    struct UniformStageState {
        struct Slot {
            BufferPointer buffer;
            Offset offset{0};
            Offset size{0};
        };
        static constexpr uint32_t NUM_SLOTS = 36;
        Slot bindings[NUM_SLOTS];
    };
    struct ResourceStageState {
        static constexpr uint32_t NUM_SLOTS = 16;
        BufferPointer buffers[NUM_SLOTS];
        // The mirror's name when bound: a resized buffer gets a new one.
        uint32_t bufferNames[NUM_SLOTS]{};
        struct TextureSlot {
            TexturePointer texture;
            uint32_t target{0};
            // The mirror's name when bound: a streamed texture changes it as it is reallocated.
            uint32_t name{0};
            Sampler sampler;
        };
        TextureSlot textures[NUM_SLOTS];
    };
    UniformStageState _uniform;
    ResourceStageState _resource;
    uint32_t _queryDepth{0};

    void releaseUniformBuffer(uint32_t slot);
    void resetUniformStage();
    void releaseResourceTexture(uint32_t slot);
    virtual void releaseResourceBuffer(uint32_t slot);
    void resetResourceStage();
    // Binds a texture with a sampler at a slot; without a GL texture the slot is released.
    virtual void setResourceTexture(uint32_t slot, const TexturePointer& texture, const Sampler& sampler);
    virtual bool bindResourceBuffer(uint32_t slot, const BufferPointer& buffer);

    void resetPipelineState(State::Signature keep);
    void resetPipelineStage();
    void syncPipelineStateCache();
    struct OutputStageState {
        // Held, not borrowed: a new framebuffer at a dead one's address must not pass as current.
        FramebufferPointer framebuffer;
        uint32_t drawFBO{0};
        // What syncCache found bound: the target a null framebuffer is read from.
        uint32_t contextFBO{0};
    };
    void bindFramebuffer(const FramebufferPointer& framebuffer);
    void resetOutputStage();
    void syncOutputStateCache();

    int32_t _currentDraw{-1};
    uint64_t _commandIndex{0};

    mutable std::mutex _trashMutex;
    mutable TrashRecord _currentTrash;
    mutable std::list<TrashRecord> _pendingTrash;
    mutable std::vector<std::function<void()>> _releasedLambdas;
    std::vector<std::string> _profileRangeNames;

    TransformStageState _transform;
    InputStageState _input;
    PipelineStageState _pipeline;
    OutputStageState _output;
    bool _sparseCapable{false};
    std::shared_ptr<GLTextureTransferEngine> _textureTransferEngine;
    uint32_t _mipGenerationFramebufferId{0};
    bool _shutdown{false};
    ProgramBinaryCache _programBinaryCache;
};

} // namespace gl
} // namespace gpu
