// The frame capture writer: object tables indexed by identity, the JSON document, the file.
#include "FrameWriter.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <QtCore/QByteArray>
#include <nlohmann/json.hpp>

#include "Batch.h"
#include "Frame.h"
#include "FrameCaptureKeys.h"
#include "Framebuffer.h"
#include "KtxStorage.h"
#include "Pipeline.h"
#include "Query.h"
#include "Shader.h"
#include "State.h"
#include "Storage.h"
#include "Stream.h"
#include "Texture.h"

namespace gpu {

namespace {

using json = nlohmann::json;
using namespace capture;

json mat4Json(const glm::mat4& matrix) {
    if (matrix == glm::mat4(1.0f)) {
        return nullptr;
    }
    json result = json::array();
    const float* values = &matrix[0][0];
    for (int i = 0; i < 16; ++i) {
        result.push_back(double(values[i]));
    }
    return result;
}

template <int N>
json vecJson(const float* values) {
    json result = json::array();
    for (int i = 0; i < N; ++i) {
        result.push_back(double(values[i]));
    }
    return result;
}

} // namespace

class FrameWriter {
public:
    using Producer = std::function<storage::StoragePointer()>;

    FrameWriter(const std::string& filename, const TextureCapturer& capturer)
        : _filename(filename + ".zbb"), _capturer(capturer) {}

    void writeFrame(const Frame& frame);

private:
    // Objects by identity; the null reference is an entry like any other.
    template <typename T>
    class Table {
    public:
        uint32_t indexOf(const std::shared_ptr<T>& object) {
            auto found = _index.find(object.get());
            if (found != _index.end()) {
                return found->second;
            }
            const uint32_t index = uint32_t(_items.size());
            _index.emplace(object.get(), index);
            _items.push_back(object);
            return index;
        }
        size_t size() const { return _items.size(); }
        // Entries may be appended while the table is walked: read by index.
        const std::shared_ptr<T>& at(size_t index) const { return _items[index]; }

    private:
        std::unordered_map<const T*, uint32_t> _index;
        std::vector<std::shared_ptr<T>> _items;
    };

    json writeBatch(const Batch& batch);
    json writeCommand(const Batch& batch, size_t command);
    json writeNamedData(const Batch::NamedBatchData& data);
    json writeStereo(const StereoState& stereo);
    json writeSwapChain(const SwapChainPointer& swapChain);
    json writeFramebuffer(const FramebufferPointer& framebuffer);
    json writeTextureView(const TextureView& view);
    json writeTextureTable(const TextureTablePointer& table);
    json writePipeline(const PipelinePointer& pipeline);
    json writeState(const StatePointer& state);
    json writeProgram(const ShaderPointer& program);
    json writeShader(const ShaderPointer& shader);
    json writeFormat(const Stream::FormatPointer& format);
    json writeTexture(const TexturePointer& texture);
    json writeBatchSampler(const Sampler& sampler);
    json writeTextureSampler(const Sampler& sampler);
    void collectCaptureTextures();
    void writeBinaryBlob();
    void writeFile(const std::string& document);

    template <typename T, typename F>
    json writeTable(Table<T>& table, F write) {
        json result = json::array();
        for (size_t i = 0; i < table.size(); ++i) {
            const auto object = table.at(i);
            result.push_back(object ? write(object) : json(nullptr));
        }
        return result;
    }

    const std::string _filename;
    const TextureCapturer _capturer;
    Table<SwapChain> _swapChains;
    Table<Framebuffer> _framebuffers;
    Table<TextureTable> _textureTables;
    Table<Pipeline> _pipelines;
    Table<Shader> _programs;
    Table<Shader> _shaders;
    Table<Query> _queries;
    Table<Stream::Format> _formats;
    Table<Texture> _textures;
    Table<Buffer> _buffers;
    std::unordered_map<const Texture*, bool> _captureSet;
    std::vector<uint8_t> _binary;
    std::vector<Producer> _ktxProducers;
};

void FrameWriter::writeFrame(const Frame& frame) {
    json root = json::object();
    json batches = json::array();
    for (const auto& batch : frame.batches) {
        batches.push_back(batch ? writeBatch(*batch) : json(nullptr));
    }
    root[BATCHES] = std::move(batches);
    root[STEREO] = writeStereo(frame.stereo);
    collectCaptureTextures();
    root[FRAME_INDEX] = frame.frameIndex;
    root[VIEW] = mat4Json(frame.view);
    root[POSE] = mat4Json(frame.pose);
    root[FRAMEBUFFER] = _framebuffers.indexOf(frame.framebuffer);

    root[SWAPCHAINS] = writeTable(_swapChains, [this](const SwapChainPointer& o) { return writeSwapChain(o); });
    root[FRAMEBUFFERS] = writeTable(_framebuffers, [this](const FramebufferPointer& o) { return writeFramebuffer(o); });
    root[TEXTURE_TABLES] =
        writeTable(_textureTables, [this](const TextureTablePointer& o) { return writeTextureTable(o); });
    root[PIPELINES] = writeTable(_pipelines, [this](const PipelinePointer& o) { return writePipeline(o); });
    root["programs"] = writeTable(_programs, [this](const ShaderPointer& o) { return writeProgram(o); });
    root["shaders"] = writeTable(_shaders, [this](const ShaderPointer& o) { return writeShader(o); });
    root[QUERIES] = writeTable(_queries, [](const QueryPointer& o) { return json{{NAME, o->getName()}}; });
    root[FORMATS] = writeTable(_formats, [this](const Stream::FormatPointer& o) { return writeFormat(o); });
    root[TEXTURES] = writeTable(_textures, [this](const TexturePointer& o) { return writeTexture(o); });
    root[BUFFERS] = writeTable(_buffers, [](const BufferPointer& o) { return json(uint64_t(o->getSize())); });
    writeBinaryBlob();
    writeFile(root.dump(-1, ' ', false, json::error_handler_t::replace));
}

json FrameWriter::writeBatch(const Batch& batch) {
    json result = json::object();
    result[NAME] = batch.getName();
    if (batch.isSkyboxEnabled()) {
        result[SKYBOX] = true;
    }
    if (!batch.isStereoEnabled()) {
        result[STEREO] = false;
    }
    if (batch.isJitterOnProjectionEnabled()) {
        result[JITTER_ON_PROJECTION] = true;
    }
    if (batch.getDrawcallUniform() != 0) {
        result[DRAWCALL_UNIFORM] = batch.getDrawcallUniform();
    }
    if (batch.getDrawcallUniformReset() != 0) {
        result[DRAWCALL_UNIFORM_RESET] = batch.getDrawcallUniformReset();
    }
    const auto indices = [](auto& table, const auto& cache) {
        json list = json::array();
        for (const auto& object : cache.items()) {
            list.push_back(table.indexOf(object));
        }
        return list;
    };
    if (batch._textures.size()) {
        result[TEXTURES] = indices(_textures, batch._textures);
    }
    if (batch._textureTables.size()) {
        result[TEXTURE_TABLES] = indices(_textureTables, batch._textureTables);
    }
    if (batch._samplers.size()) {
        json samplers = json::array();
        for (const auto& sampler : batch._samplers.items()) {
            samplers.push_back(writeBatchSampler(sampler));
        }
        result[SAMPLERS] = std::move(samplers);
    }
    if (batch._buffers.size()) {
        result[BUFFERS] = indices(_buffers, batch._buffers);
    }
    if (batch._pipelines.size()) {
        result[PIPELINES] = indices(_pipelines, batch._pipelines);
    }
    if (batch._streamFormats.size()) {
        result[FORMATS] = indices(_formats, batch._streamFormats);
    }
    if (batch._framebuffers.size()) {
        result[FRAMEBUFFERS] = indices(_framebuffers, batch._framebuffers);
    }
    if (batch._swapChains.size()) {
        result[SWAPCHAINS] = indices(_swapChains, batch._swapChains);
    }
    if (batch._queries.size()) {
        result[QUERIES] = indices(_queries, batch._queries);
    }
    if (!batch.getDrawCallInfos().empty()) {
        json infos = json::array();
        for (const auto& info : batch.getDrawCallInfos()) {
            infos.push_back(uint32_t(info.index) | (uint32_t(info.unused) << 16));
        }
        result[DRAW_CALL_INFOS] = std::move(infos);
    }
    if (!batch.getData().empty()) {
        const auto& data = batch.getData();
        result[DATA] = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), int(data.size()))
                           .toBase64()
                           .toStdString();
    }
    json commands = json::array();
    for (size_t i = 0; i < batch.getCommands().size(); ++i) {
        commands.push_back(writeCommand(batch, i));
    }
    result[COMMANDS] = std::move(commands);
    if (batch._transforms.size()) {
        json transforms = json::array();
        for (const auto& transform : batch._transforms.items()) {
            transforms.push_back(mat4Json(transform.getMatrix()));
        }
        result[TRANSFORMS] = std::move(transforms);
    }
    if (batch._profileRanges.size()) {
        result[PROFILE_RANGES] = batch._profileRanges.items();
    }
    if (batch._names.size()) {
        result[NAMES] = batch._names.items();
    }
    if (!batch.getObjects().empty()) {
        json objects = json::array();
        for (const auto& object : batch.getObjects()) {
            objects.push_back(mat4Json(object._model));
        }
        result[OBJECTS] = std::move(objects);
    }
    if (!batch.getNamedData().empty()) {
        json named = json::object();
        for (const auto& entry : batch.getNamedData()) {
            named[entry.first] = writeNamedData(entry.second);
        }
        result[NAMED_DATA] = std::move(named);
    }
    return result;
}

json FrameWriter::writeCommand(const Batch& batch, size_t command) {
    const uint32_t id = batch.getCommands()[command];
    json result = json::array();
    result.push_back(id < Batch::NUM_COMMANDS ? Batch::COMMAND_NAMES[id] : "unknown");
    const auto range = batch.getParamRange(command);
    for (size_t i = range.first; i < range.second && i < batch.getParams().size(); ++i) {
        result.push_back(batch.getParams()[i]._size());
    }
    return result;
}

json FrameWriter::writeNamedData(const Batch::NamedBatchData& data) {
    json buffers = json::array();
    for (const auto& buffer : data.buffers) {
        buffers.push_back(_buffers.indexOf(buffer));
    }
    json infos = json::array();
    for (const auto& info : data.drawCallInfos) {
        infos.push_back(uint32_t(info.index) | (uint32_t(info.unused) << 16));
    }
    return json{{BUFFERS, std::move(buffers)}, {DRAW_CALL_INFOS, std::move(infos)}};
}

json FrameWriter::writeStereo(const StereoState& stereo) {
    const StereoState defaults;
    json result = json::object();
    if (stereo._enable != defaults._enable) {
        result[STEREO_ENABLE] = stereo._enable;
    }
    if (stereo._contextDisable != defaults._contextDisable) {
        result[STEREO_CONTEXT_DISABLE] = stereo._contextDisable;
    }
    if (stereo._skybox != defaults._skybox) {
        result[STEREO_SKYBOX] = stereo._skybox;
    }
    if (stereo._eyeProjections[0] != defaults._eyeProjections[0] ||
        stereo._eyeProjections[1] != defaults._eyeProjections[1]) {
        result[EYE_PROJECTIONS] = {mat4Json(stereo._eyeProjections[0]), mat4Json(stereo._eyeProjections[1])};
    }
    if (stereo._eyeViews[0] != defaults._eyeViews[0] || stereo._eyeViews[1] != defaults._eyeViews[1]) {
        result[EYE_VIEWS] = {mat4Json(stereo._eyeViews[0]), mat4Json(stereo._eyeViews[1])};
    }
    return result;
}

json FrameWriter::writeSwapChain(const SwapChainPointer& swapChain) {
    json framebuffers = json::array();
    for (int32_t i = 0; i < swapChain->getSize(); ++i) {
        framebuffers.push_back(_framebuffers.indexOf(swapChain->get(i)));
    }
    return json{{"size", swapChain->getSize()}, {FRAMEBUFFERS, std::move(framebuffers)}};
}

json FrameWriter::writeFramebuffer(const FramebufferPointer& framebuffer) {
    json result = json::object();
    if (!framebuffer->getName().empty()) {
        result["name"] = framebuffer->getName();
    }
    if (framebuffer->getBufferMask() != 0) {
        result["bufferMask"] = framebuffer->getBufferMask();
    }
    if (framebuffer->getWidth() != 0) {
        result["width"] = framebuffer->getWidth();
    }
    if (framebuffer->getHeight() != 0) {
        result["height"] = framebuffer->getHeight();
    }
    if (framebuffer->getNumSamples() > 1) {
        result["sampleCount"] = framebuffer->getNumSamples();
    }
    if (framebuffer->getDepthStencilBuffer()._texture) {
        result["depthStencilAttachment"] = writeTextureView(framebuffer->getDepthStencilBuffer());
    }
    int32_t last = -1;
    for (uint32_t slot = 0; slot < Framebuffer::MAX_NUM_RENDER_BUFFERS; ++slot) {
        if (framebuffer->getRenderBuffer(slot)._texture) {
            last = int32_t(slot);
        }
    }
    if (last >= 0) {
        json attachments = json::array();
        for (int32_t slot = 0; slot <= last; ++slot) {
            attachments.push_back(writeTextureView(framebuffer->getRenderBuffer(uint32_t(slot))));
        }
        result["colorAttachments"] = std::move(attachments);
    }
    return result;
}

json FrameWriter::writeTextureView(const TextureView& view) {
    const TextureView defaults;
    json result = json::object();
    if (view._texture) {
        result["texture"] = _textures.indexOf(view._texture);
    }
    if (view._subresource != 0) {
        result["subresource"] = view._subresource;
    }
    if (view._element.getRaw() != defaults._element.getRaw()) {
        result["element"] = view._element.getRaw();
    }
    return result;
}

json FrameWriter::writeTextureTable(const TextureTablePointer& table) {
    json result = json::array();
    for (const auto& texture : table->getTextures()) {
        result.push_back(_textures.indexOf(texture));
    }
    return result;
}

json FrameWriter::writePipeline(const PipelinePointer& pipeline) {
    return json{{"state", pipeline->getState() ? writeState(pipeline->getState()) : json(nullptr)},
                {"program", _programs.indexOf(pipeline->getProgram())}};
}

json FrameWriter::writeState(const StatePointer& state) {
    const State::Data defaults;
    const State::Data& values = state->getValues();
    json result = json::object();
    const auto differs = [](json& into, const char* key, const auto& value, const auto& fallback) {
        if (value != fallback) {
            into[key] = value;
        }
    };
    differs(result, "colorWriteMask", values.colorWriteMask, defaults.colorWriteMask);
    differs(result, "cullMode", values.cullMode, defaults.cullMode);
    differs(result, "fillMode", values.fillMode, defaults.fillMode);
    differs(result, "depthBias", double(values.depthBias), double(defaults.depthBias));
    differs(result, "depthBiasSlopeScale", double(values.depthBiasSlopeScale), double(defaults.depthBiasSlopeScale));
    differs(result, "sampleMask", values.sampleMask, defaults.sampleMask);
    const auto group = [&result](const char* key, json fields) {
        if (!fields.empty()) {
            result[key] = std::move(fields);
        }
    };
    {
        const auto& v = values.blendFunction;
        const auto& d = defaults.blendFunction;
        json fields = json::object();
        differs(fields, "enabled", uint32_t(v.enabled), uint32_t(d.enabled));
        differs(fields, "sourceColor", v.sourceColor, d.sourceColor);
        differs(fields, "sourceAlpha", v.sourceAlpha, d.sourceAlpha);
        differs(fields, "destColor", v.destColor, d.destColor);
        differs(fields, "destAlpha", v.destAlpha, d.destAlpha);
        differs(fields, "opColor", v.opColor, d.opColor);
        differs(fields, "opAlpha", v.opAlpha, d.opAlpha);
        group("blendFunction", std::move(fields));
    }
    {
        json fields = json::object();
        differs(fields, "frontFaceClockwise", values.frontFaceClockwise, defaults.frontFaceClockwise);
        differs(fields, "depthClampEnable", values.depthClipEnable, defaults.depthClipEnable);
        differs(fields, "scissorEnable", values.scissorEnable, defaults.scissorEnable);
        differs(fields, "multisampleEnable", values.multisampleEnable, defaults.multisampleEnable);
        differs(fields, "antialisedLineEnable", values.antialisedLineEnable, defaults.antialisedLineEnable);
        differs(fields, "alphaToCoverageEnable", values.alphaToCoverageEnable, defaults.alphaToCoverageEnable);
        group("flags", std::move(fields));
    }
    {
        json fields = json::object();
        differs(fields, "writeMask", uint32_t(values.depthTest.writeMask), uint32_t(defaults.depthTest.writeMask));
        differs(fields, "enabled", uint32_t(values.depthTest.enabled), uint32_t(defaults.depthTest.enabled));
        differs(fields, "function", values.depthTest.function, defaults.depthTest.function);
        group("depthTest", std::move(fields));
    }
    {
        const auto& v = values.stencilActivation;
        const auto& d = defaults.stencilActivation;
        json fields = json::object();
        differs(fields, "frontWriteMask", uint32_t(v.frontWriteMask), uint32_t(d.frontWriteMask));
        differs(fields, "backWriteMask", uint32_t(v.backWriteMask), uint32_t(d.backWriteMask));
        differs(fields, "enabled", v.enabled, d.enabled);
        group("stencilActivation", std::move(fields));
    }
    const auto stencil = [&](const char* key, const State::StencilTest& v, const State::StencilTest& d) {
        json fields = json::object();
        differs(fields, "function", v.function, d.function);
        differs(fields, "failOp", v.failOp, d.failOp);
        differs(fields, "depthFailOp", v.depthFailOp, d.depthFailOp);
        differs(fields, "passOp", v.passOp, d.passOp);
        differs(fields, "reference", int32_t(int8_t(v.reference)), int32_t(int8_t(d.reference)));
        differs(fields, "readMask", uint32_t(v.readMask), uint32_t(d.readMask));
        group(key, std::move(fields));
    };
    stencil("stencilTestFront", values.stencilTestFront, defaults.stencilTestFront);
    stencil("stencilTestBack", values.stencilTestBack, defaults.stencilTestBack);
    return result;
}

json FrameWriter::writeProgram(const ShaderPointer& program) {
    json result = json::array();
    for (const auto& shader : program->getShaders()) {
        result.push_back(_shaders.indexOf(shader));
    }
    return result;
}

json FrameWriter::writeShader(const ShaderPointer& shader) {
    return json{
        {"id", shader->getSource().id}, {"name", shader->getSource().name}, {"type", int32_t(shader->getType())}};
}

json FrameWriter::writeFormat(const Stream::FormatPointer& format) {
    const Stream::Attribute defaults;
    json attributes = json::array();
    for (const auto& entry : format->getAttributes()) {
        const auto& attribute = entry.second;
        json object{{"slot", uint32_t(attribute._slot)}, {"channel", uint32_t(attribute._channel)}};
        if (attribute._element.getRaw() != defaults._element.getRaw()) {
            object["element"] = attribute._element.getRaw();
        }
        if (attribute._frequency != 0) {
            object["frequency"] = attribute._frequency;
        }
        if (attribute._offset != 0) {
            object["offset"] = attribute._offset;
        }
        attributes.push_back(std::move(object));
    }
    return json{{"attributes", std::move(attributes)}};
}

json FrameWriter::writeTexture(const TexturePointer& texture) {
    json result = json::object();
    if (!texture->source().empty()) {
        result["source"] = texture->source();
    }
    result["usageType"] = uint32_t(texture->getUsageType());
    result["type"] = uint32_t(texture->getType());
    result["width"] = texture->getWidth();
    result["height"] = texture->getHeight();
    result["depth"] = texture->getDepth();
    result["mips"] = uint32_t(texture->getMaxMip()) + 1;
    result["samples"] = texture->getNumSamples();
    result["layers"] = texture->getNumSlices();
    result["texelFormat"] = texture->getTexelFormat().getRaw();
    if (const auto& irradiance = texture->getIrradiance()) {
        static const char* const NAMES[] = {"L00", "L1m1", "L10", "L11", "L2m2", "L2m1", "L20", "L21", "L22"};
        json sh = json::object();
        for (int i = 0; i < 9; ++i) {
            sh[NAMES[i]] = vecJson<3>(&irradiance->coefficient(i).x);
        }
        result["irradiance"] = std::move(sh);
    }
    if (!(texture->getSampler() == Sampler())) {
        result["sampler"] = writeTextureSampler(texture->getSampler());
    }
    const auto usage = texture->getUsageType();
    if (usage == RESOURCE || usage == STRICT_RESOURCE) {
        const uint32_t chunk = uint32_t(_ktxProducers.size()) + 2;
        if (auto* ktxStorage = dynamic_cast<Texture::KtxStorage*>(texture->getStorage())) {
            const QString path = QString::fromStdString(ktxStorage->getFilename());
            result["chunk"] = chunk;
            _ktxProducers.push_back(
                [path]() -> storage::StoragePointer { return std::make_shared<storage::FileStorage>(path); });
        } else if (_capturer && _captureSet.count(texture.get())) {
            result["chunk"] = chunk;
            storage::StoragePointer captured = _capturer(texture);
            _ktxProducers.push_back([captured]() { return captured; });
        }
    }
    return result;
}

json FrameWriter::writeBatchSampler(const Sampler& sampler) {
    const auto& desc = sampler.getDesc();
    return json{{"borderColor", vecJson<4>(&desc._borderColor.x)},
                {"maxAnisotropy", desc._maxAnisotropy},
                {"filter", desc._filter},
                {"comparisonFunc", desc._comparisonFunc},
                {"wrapModeU", desc._wrapModeU},
                {"wrapModeV", desc._wrapModeV},
                {"wrapModeW", desc._wrapModeW},
                {"mipOffset", desc._mipOffset},
                {"minMip", desc._minMip},
                {"maxMip", desc._maxMip}};
}

json FrameWriter::writeTextureSampler(const Sampler& sampler) {
    const Sampler::Desc defaults;
    const auto& desc = sampler.getDesc();
    json result = json::object();
    if (desc._borderColor != defaults._borderColor) {
        result["borderColor"] = vecJson<4>(&desc._borderColor.x);
    }
    const auto differs = [&result](const char* key, uint32_t value, uint32_t fallback) {
        if (value != fallback) {
            result[key] = value;
        }
    };
    differs("maxAnisotropy", desc._maxAnisotropy, defaults._maxAnisotropy);
    differs("wrapModeU", desc._wrapModeU, defaults._wrapModeU);
    differs("wrapModeV", desc._wrapModeV, defaults._wrapModeV);
    differs("wrapModeW", desc._wrapModeW, defaults._wrapModeW);
    differs("filter", desc._filter, defaults._filter);
    differs("comparisonFunction", desc._comparisonFunc, defaults._comparisonFunc);
    differs("minMip", desc._minMip, defaults._minMip);
    differs("maxMip", desc._maxMip, defaults._maxMip);
    differs("mipOffset", desc._mipOffset, defaults._mipOffset);
    return result;
}

void FrameWriter::collectCaptureTextures() {
    for (size_t i = 0; i < _textures.size(); ++i) {
        const auto& texture = _textures.at(i);
        if (!texture) {
            continue;
        }
        const auto usage = texture->getUsageType();
        if ((usage == RESOURCE || usage == STRICT_RESOURCE) &&
            !dynamic_cast<Texture::KtxStorage*>(texture->getStorage())) {
            _captureSet[texture.get()] = true;
        }
    }
}

void FrameWriter::writeBinaryBlob() {
    uint64_t total = 0;
    for (size_t i = 0; i < _buffers.size(); ++i) {
        total += _buffers.at(i) ? _buffers.at(i)->getSize() : 0;
    }
    if (total > std::numeric_limits<uint32_t>::max()) {
        throw std::runtime_error("capture too large");
    }
    _binary.reserve(size_t(total));
    for (size_t i = 0; i < _buffers.size(); ++i) {
        const auto& buffer = _buffers.at(i);
        if (buffer && buffer->getSize() > 0) {
            const Byte* data = buffer->getData();
            _binary.insert(_binary.end(), data, data + buffer->getSize());
        }
    }
}

void FrameWriter::writeFile(const std::string& document) {
    // Every length field is 32-bit: refuse before anything is created rather than write wrapped ones.
    const auto tooLarge = [](uint64_t size) { return size > std::numeric_limits<uint32_t>::max(); };
    uint64_t total = 28 + uint64_t(document.size()) + _binary.size();
    for (const auto& producer : _ktxProducers) {
        const auto chunk = producer();
        total += 8 + (chunk ? chunk->size() : 0);
    }
    if (tooLarge(total)) {
        throw std::runtime_error("capture too large");
    }
    auto file = storage::FileStorage::create(QString::fromStdString(_filename), total);
    uint8_t* out = file->mutableData();
    if (!out || file->size() != total) {
        throw std::runtime_error("Unable to map file");
    }
    uint64_t position = 0;
    const auto put = [&](const void* bytes, uint64_t size) {
        if (size) {
            std::memcpy(out + position, bytes, size_t(size));
        }
        position += size;
    };
    const auto put32 = [&](uint32_t value) {
        const uint8_t bytes[4]{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        put(bytes, 4);
    };
    put("ZORB", 4);
    put32(1);
    put32(uint32_t(total));
    put32(uint32_t(document.size()));
    put("JSON", 4);
    put(document.data(), document.size());
    put32(uint32_t(_binary.size()));
    put("BIN\0", 4);
    put(_binary.data(), _binary.size());
    for (const auto& producer : _ktxProducers) {
        const auto chunk = producer();
        // A file that changed size between the two calls must not run past the end.
        const uint64_t size = chunk ? std::min<uint64_t>(chunk->size(), total - position - 8) : 0;
        put32(uint32_t(size));
        put("KTX\0", 4);
        put(chunk ? chunk->data() : nullptr, size);
    }
}

void writeFrame(const std::string& filename, const FramePointer& frame, const TextureCapturer& capturer) {
    if (!frame) {
        return;
    }
    FrameWriter writer(filename, capturer);
    writer.writeFrame(*frame);
}

} // namespace gpu
