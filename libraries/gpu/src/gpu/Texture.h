#pragma once

// A texture's description (type, texel format, size, mips, sampler, usage) and the bytes of its mips
// in a storage; the backend builds and fills the GPU texture from it. External textures wrap GL
// texture names produced elsewhere.

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "Format.h"
#include "Resource.h"
#include "Sampler.h"

namespace ktx {
class KTX;
struct KTXDescriptor;
struct Header;
} // namespace ktx

namespace cache {
class File;
} // namespace cache

namespace storage {
class Storage;
using StoragePointer = std::shared_ptr<const Storage>;
} // namespace storage

namespace gpu {

enum TextureUsageType : uint8_t {
    ATTACHMENT = 0,
    RESOURCE,
    STRICT_RESOURCE,
    EXTERNAL,
};

// The graphics API generation image preparation targets; cube maps of target 2 hold 8-bit BGRA texels.
enum class BackendTarget : uint8_t {
    GL41 = 0,
    GL45 = 1,
    GLES32 = 2,
};

// Nine RGB irradiance coefficients, each padded to four floats: the layout the shaders read.
struct SphericalHarmonics {
    enum Preset {
        OLD_TOWN_SQUARE = 0,
        GRACE_CATHEDRAL,
        EUCALYPTUS_GROVE,
        ST_PETERS_BASILICA,
        UFFIZI_GALLERY,
        GALILEOS_TOMB,
        VINE_STREET_KITCHEN,
        BREEZEWAY,
        CAMPUS_SUNSET,
        FUNSTON_BEACH_SUNSET,
        NUM_PRESETS,
    };

    glm::vec3 L00{0.0f};
    float spare0{0.0f};
    glm::vec3 L1m1{0.0f};
    float spare1{0.0f};
    glm::vec3 L10{0.0f};
    float spare2{0.0f};
    glm::vec3 L11{0.0f};
    float spare3{0.0f};
    glm::vec3 L2m2{0.0f};
    float spare4{0.0f};
    glm::vec3 L2m1{0.0f};
    float spare5{0.0f};
    glm::vec3 L20{0.0f};
    float spare6{0.0f};
    glm::vec3 L21{0.0f};
    float spare7{0.0f};
    glm::vec3 L22{0.0f};
    float spare8{0.0f};

    glm::vec3& coefficient(int index) {
        return *reinterpret_cast<glm::vec3*>(reinterpret_cast<float*>(this) + 4 * index);
    }
    const glm::vec3& coefficient(int index) const {
        return *reinterpret_cast<const glm::vec3*>(reinterpret_cast<const float*>(this) + 4 * index);
    }
    // An index outside 0 to 9 leaves the coefficients as they are.
    void assignPreset(int preset);
};
static_assert(sizeof(SphericalHarmonics) == 144, "irradiance is a 144-byte record");

// Nine RGB coefficients, order 3, of mip 0 of a cube's faces; false with output empty when the
// faces aren't square or their stored format can't be read.
bool sphericalHarmonicsFromTexture(const Texture& texture, std::vector<glm::vec3>& output, uint32_t order,
                                   BackendTarget target);

class Texture : public Resource {
public:
    enum Type : uint8_t {
        TYPE_1D = 0,
        TYPE_2D,
        TYPE_3D,
        TYPE_CUBE,
        NUM_TYPES,
    };
    static constexpr uint8_t CUBE_FACE_COUNT = 6;
    static uint8_t numFaces(Type type) { return type == TYPE_CUBE ? CUBE_FACE_COUNT : 1; }

    using ExternalRecycler = std::function<void(uint32_t, void*)>;
    using ExternalIdAndFence = std::pair<uint32_t, void*>;
    using ExternalUpdates = std::vector<ExternalIdAndFence>;

    // The mips of one texture.
    class Storage {
    public:
        virtual ~Storage() = default;
        virtual void clearMips() = 0;
        virtual storage::StoragePointer getMipFace(uint16_t level, uint8_t face = 0) const = 0;
        virtual Size getMipFaceByteCount(uint16_t level, uint8_t face = 0) const = 0;
        virtual void storeMip(uint16_t level, const storage::StoragePointer& bytes) = 0;
        virtual void storeMipFace(uint16_t level, uint8_t face, const storage::StoragePointer& bytes) = 0;
        virtual bool hasMipFace(uint16_t level, uint8_t face = 0) const = 0;
        virtual uint16_t lowestStoredMip() const { return 0; }
        virtual void attachTo(Texture* texture);

        Stamp getStamp() const { return _stamp; }
        Element getFormat() const { return _format; }
        void setFormat(const Element& format) { _format = format; }
        Type getType() const { return _type; }

    protected:
        void bumpStamp() { ++_stamp; }

        Stamp _stamp{0};
        Element _format{Element::SCALAR_I8_RAW};
        Type _type{TYPE_2D};
        Texture* _texture{nullptr};
    };

    class KtxStorage;

    class MemoryStorage : public Storage {
    public:
        void clearMips() override;
        storage::StoragePointer getMipFace(uint16_t level, uint8_t face = 0) const override;
        Size getMipFaceByteCount(uint16_t level, uint8_t face = 0) const override;
        void storeMip(uint16_t level, const storage::StoragePointer& bytes) override;
        void storeMipFace(uint16_t level, uint8_t face, const storage::StoragePointer& bytes) override;
        bool hasMipFace(uint16_t level, uint8_t face = 0) const override;

    private:
        void allocateMip(uint16_t level);
        std::vector<std::vector<storage::StoragePointer>> _mips;
    };

    static TexturePointer create(TextureUsageType usage, Type type, const Element& format, uint16_t width,
                                 uint16_t height, uint16_t depth, uint16_t samples, uint16_t slices, uint16_t mips,
                                 const Sampler& sampler);
    static TexturePointer create2D(const Element& format, uint16_t width, uint16_t height, uint16_t mips = 1,
                                   const Sampler& sampler = Sampler());
    static TexturePointer createCube(const Element& format, uint16_t width, uint16_t mips = 1,
                                     const Sampler& sampler = Sampler());
    static TexturePointer createStrict(const Element& format, uint16_t width, uint16_t height, uint16_t mips = 1,
                                       const Sampler& sampler = Sampler());
    static TexturePointer createRenderBuffer(const Element& format, uint16_t width, uint16_t height, uint16_t mips = 1,
                                             const Sampler& sampler = Sampler());
    static TexturePointer createRenderBufferArray(const Element& format, uint16_t width, uint16_t height,
                                                  uint16_t slices, uint16_t mips = 1,
                                                  const Sampler& sampler = Sampler());
    static TexturePointer createRenderBufferMultisample(const Element& format, uint16_t width, uint16_t height,
                                                        uint16_t samples, const Sampler& sampler = Sampler());
    static TexturePointer createExternal(const ExternalRecycler& recycler, const Sampler& sampler = Sampler());

    // KTX form: the pixels, plus sampler, usage, source size, irradiance and source hash as key-values.
    static std::unique_ptr<ktx::KTX> toKtx(const Texture& texture, int32_t sourceWidth = 0, int32_t sourceHeight = 0);
    // The texture a file describes (no mips assigned) with the size of its source image.
    static std::pair<TexturePointer, std::pair<int32_t, int32_t>>
    fromKtxDescriptor(const ktx::KTXDescriptor& descriptor);
    // A cached KTX file back as a texture whose mips are read from the file, with its source size.
    static std::pair<TexturePointer, std::pair<int32_t, int32_t>>
    fromKtxCacheFile(const std::shared_ptr<cache::File>& file, const std::string& source);
    // Makes a valid KTX file this texture's storage; an invalid one changes nothing (false).
    bool useKtxFile(const std::string& filename);
    bool useKtxFile(const std::shared_ptr<cache::File>& file);
    // The KTX header of the texture's description and stored format; false when it has no KTX form.
    static bool ktxHeaderOf(const Texture& texture, ktx::Header& header);
    static bool ktxFormatOf(const Element& texelFormat, const Element& storedFormat, ktx::Header& header);
    static bool formatsOfKtx(const ktx::Header& header, Element& texelFormat, Element& storedFormat);
    static bool elementOfCompressedFormat(uint32_t internalFormat, Element& element);

    explicit Texture(TextureUsageType usageType);
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    Size getSize() const override { return _size; }
    static int32_t getTextureCount();

    Size redefine(Type type, const Element& format, uint16_t width, uint16_t height, uint16_t depth, uint16_t samples,
                  uint16_t slices, uint16_t mips);

    TextureUsageType getUsageType() const { return _usageType; }
    Type getType() const { return _type; }
    Element getTexelFormat() const { return _texelFormat; }
    uint16_t getWidth() const { return _width; }
    uint16_t getHeight() const { return _height; }
    uint16_t getDepth() const { return _depth; }
    uint16_t getNumSamples() const { return _samples; }
    uint16_t getNumSlices() const { return _numSlices; }
    uint8_t getNumFaces() const { return numFaces(_type); }
    uint16_t getMaxMip() const { return _maxMip; }
    uint16_t getMinMip() const { return _minMip; }
    uint16_t getNumMips() const { return _maxMip + 1; }
    bool isDefined() const { return _defined; }
    Stamp getStamp() const { return _stamp; }

    glm::uvec3 mipDimensions(uint16_t level) const;
    Size mipFaceBytes(uint16_t level, const Element& format) const;
    Size mipFaceBytes(uint16_t level) const { return mipFaceBytes(level, _texelFormat); }
    Size totalMipBytes(uint16_t startLevel = 0) const;
    Size storedBytes() const;

    // Short blocks are refused with a warning: every reader takes the predicted byte count.
    bool assignStoredMip(uint16_t level, Size size, const Byte* bytes);
    bool assignStoredMipFace(uint16_t level, uint8_t face, Size size, const Byte* bytes);
    bool isStoredMipFaceAvailable(uint16_t level, uint8_t face = 0) const;
    Element getStoredMipFormat() const;
    void setStoredMipFormat(const Element& format);
    Storage* getStorage() const { return _storage.get(); }
    void swapStorage(std::unique_ptr<Storage>& storage);

    void autoGenerateMips();
    bool isAutogenerateMips() const { return _autoGenerateMips; }

    // Streamed textures drawn crisp at any memory pressure (text atlases) never lose mips.
    void setKeepFullResolution(bool keep) { _keepFullResolution = keep; }
    bool getKeepFullResolution() const { return _keepFullResolution; }

    // Drawn in this texture's place while it can't be used yet; held weakly, so the fallback's
    // owner decides how long it lives.
    void setFallbackTexture(const TexturePointer& fallback) { _fallback = fallback; }
    TexturePointer getFallbackTexture() const { return _fallback.lock(); }

    const Sampler& getSampler() const { return _sampler; }
    void setSampler(const Sampler& sampler);
    Stamp getSamplerStamp() const { return _samplerStamp; }

    void setOriginalSize(int32_t width, int32_t height) {
        _originalWidth = width;
        _originalHeight = height;
    }
    int32_t getOriginalWidth() const { return _originalWidth; }
    int32_t getOriginalHeight() const { return _originalHeight; }
    void setDimensions(uint16_t width, uint16_t height) {
        _width = width;
        _height = height;
    }

    std::string source() const { return _source; }
    void setSource(const std::string& source) { _source = source; }
    std::string sourceHash() const { return _sourceHash; }
    void setSourceHash(const std::string& hash) { _sourceHash = hash; }
    uint32_t getUsage() const { return _usage; }
    void setUsage(uint32_t usage) { _usage = usage; }

    const SHPointer& getIrradiance() const { return _irradiance; }
    void overrideIrradiance(const SHPointer& irradiance) { _irradiance = irradiance; }
    bool generateIrradiance(BackendTarget target);

    void setExternalTexture(uint32_t name, void* fence);
    ExternalUpdates takeExternalUpdates();
    ExternalRecycler getExternalRecycler() const;
    void setExternalRecycler(const ExternalRecycler& recycler);

    static void setTextureMemoryBudget(Size bytes);
    static Size getTextureMemoryBudget();
    static void setEnableSparseTextures(bool enabled);
    static bool getEnableSparseTextures();

private:
    bool acceptsMipLevel(uint16_t level) const;

    TextureUsageType _usageType;
    mutable std::mutex _externalMutex;
    ExternalUpdates _externalUpdates;
    ExternalRecycler _externalRecycler;
    std::string _source;
    std::string _sourceHash;
    std::unique_ptr<Storage> _storage;
    Stamp _stamp{0};
    Sampler _sampler;
    Stamp _samplerStamp{0};
    Size _size{0};
    Element _texelFormat{Element::SCALAR_I8_RAW};
    uint16_t _width{1};
    uint16_t _height{1};
    uint16_t _depth{1};
    int32_t _originalWidth{0};
    int32_t _originalHeight{0};
    uint16_t _samples{1};
    uint16_t _numSlices{0};
    uint16_t _maxMip{0};
    uint16_t _minMip{0};
    Type _type{TYPE_1D};
    uint32_t _usage{0};
    SHPointer _irradiance;
    std::weak_ptr<Texture> _fallback;
    bool _autoGenerateMips{false};
    bool _keepFullResolution{false};
    bool _defined{false};
};

using TextureType = Texture::Type;

// A texture held now, or produced later by a getter (the texture cache).
class TextureSource {
public:
    using TextureGetter = std::function<TexturePointer()>;

    TexturePointer getGPUTexture() const;
    bool isTextureDefined() const;
    void setTexture(const TexturePointer& texture) {
        _texture = texture;
        _getter = TextureGetter();
    }
    void setTextureGetter(const TextureGetter& getter) {
        _texture.reset();
        _getter = getter;
    }
    void applySampler(const Sampler& sampler) const;

private:
    TexturePointer _texture;
    TextureGetter _getter;
    mutable bool _inGetter{false};
};
using TextureSourcePointer = std::shared_ptr<TextureSource>;

// Eight texture slots bound whole by a batch.
class TextureTable : public GPUObjectHolder {
public:
    static constexpr size_t COUNT = 8;
    using Array = std::array<TexturePointer, COUNT>;

    TextureTable() = default;
    void setTexture(size_t index, const TexturePointer& texture);
    void setTexture(size_t index, const TextureView& view);
    Array getTextures() const;
    Stamp getStamp() const;

private:
    mutable std::mutex _mutex;
    Array _textures;
    Stamp _stamp{1};
};

} // namespace gpu
