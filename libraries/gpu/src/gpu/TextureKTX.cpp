// Textures to and from KTX files, with this system's key-value records.
#include <cstring>

#include "ByteSerializer.h"
#include "GPULogging.h"
#include "Texture.h"
#include "ktx/KTX.h"

namespace gpu {

namespace {

const char GPU_KEY[] = "zorb.gpu";
const char IRRADIANCE_KEY[] = "zorb.irradianceSH";
const char SOURCE_HASH_KEY[] = "zorb.sourceHash";

struct KtxFormat {
    uint16_t texel;
    uint16_t stored;
    uint32_t glType;
    uint32_t glFormat;
    uint32_t glInternalFormat;
    uint32_t glBaseInternalFormat;
};

const KtxFormat UNCOMPRESSED_FORMATS[] = {
    {0x6983, 0x6983, 0x1401, 0x1908, 0x8058, 0x1908}, {0x6983, 0x6984, 0x1401, 0x80E1, 0x8058, 0x1908},
    {0x6991, 0x6991, 0x1401, 0x1908, 0x8C43, 0x1908}, {0x6991, 0x6992, 0x1401, 0x80E1, 0x8C43, 0x1908},
    {0x6801, 0x6801, 0x1401, 0x1903, 0x8229, 0x1903}, {0x6885, 0x6885, 0x1401, 0x8227, 0x822B, 0x8227},
    {0x0026, 0x0026, 0x8C3B, 0x1907, 0x8C3A, 0x1907}, {0x0027, 0x0027, 0x8C3E, 0x1907, 0x8C3D, 0x1907},
};

// Element, internal format, base format.
const uint32_t COMPRESSED_FORMATS[][3] = {
    {0x8394, 0x8C4C, 0x1907}, {0x8395, 0x8C4D, 0x1908}, {0x8396, 0x8C4F, 0x1908}, {0x8397, 0x8DBB, 0x1903},
    {0x8398, 0x8DBD, 0x8227}, {0x8399, 0x8E8F, 0x1907}, {0x839A, 0x8E8D, 0x1908}, {0x839B, 0x9274, 0x1907},
    {0x839C, 0x9275, 0x1907}, {0x839D, 0x9276, 0x1908}, {0x839E, 0x9277, 0x1908}, {0x839F, 0x9278, 0x1908},
    {0x83A0, 0x9279, 0x1908}, {0x83A1, 0x9270, 0x1903}, {0x83A2, 0x9271, 0x1903}, {0x83A3, 0x9272, 0x8227},
    {0x83A4, 0x9273, 0x8227},
};

const int8_t GPU_RECORD_VERSION = 2;
const size_t GPU_RECORD_SIZE = 44;
const size_t IRRADIANCE_RECORD_SIZE = 148;

// The nine coefficients as 36 floats: each a vec3 and its fourth float.
static_assert(sizeof(SphericalHarmonics) == 36 * sizeof(float), "coefficients are packed");
float* coefficients(SphericalHarmonics& sh) {
    return &sh.L00.x;
}

} // namespace

struct GPUKTXRecord {
    Sampler::Desc sampler;
    uint32_t usage{0};
    TextureUsageType usageType{RESOURCE};
    glm::ivec2 sourceSize{0};

    void write(ByteSerializer& out) const {
        const size_t start = out.position();
        out << GPU_RECORD_VERSION << sampler._borderColor << int32_t(sampler._maxAnisotropy);
        for (uint8_t byte : {sampler._filter, sampler._comparisonFunc, sampler._wrapModeU, sampler._wrapModeV,
                             sampler._wrapModeW, sampler._mipOffset, sampler._minMip, sampler._maxMip}) {
            out << int8_t(byte);
        }
        out.setLastAdvanceFrom(start);
        out << int32_t(usage) << int8_t(usageType) << sourceSize;
        out.addPadding(2);
    }

    bool read(ByteDeserializer& in) {
        int8_t version = 0;
        in >> version;
        if (version > GPU_RECORD_VERSION) {
            qCWarning(gpulogging) << "KTX version" << version << "is newer than our own," << GPU_RECORD_VERSION;
            qCWarning(gpulogging) << in.state();
            return false;
        }
        int32_t anisotropy = int32_t(sampler._maxAnisotropy);
        in >> sampler._borderColor >> anisotropy;
        sampler._maxAnisotropy = uint32_t(anisotropy);
        for (uint8_t* byte : {&sampler._filter, &sampler._comparisonFunc, &sampler._wrapModeU, &sampler._wrapModeV,
                              &sampler._wrapModeW, &sampler._mipOffset, &sampler._minMip, &sampler._maxMip}) {
            int8_t value = int8_t(*byte);
            in >> value;
            *byte = uint8_t(value);
        }
        int32_t usageValue = 0;
        int8_t usageTypeValue = 0;
        in >> usageValue >> usageTypeValue;
        usage = uint32_t(usageValue) & 0xF;
        usageType = TextureUsageType(uint8_t(usageTypeValue));
        if (version > 1) {
            in >> sourceSize;
        }
        in.skipPadding(2);
        return true;
    }
};

namespace {

bool findIrradiance(const ktx::KeyValues& keyValues, SphericalHarmonics& sh) {
    for (const auto& keyValue : keyValues) {
        if (keyValue._key != IRRADIANCE_KEY) {
            continue;
        }
        if (keyValue._value.size() != IRRADIANCE_RECORD_SIZE || keyValue._value[0] != 0) {
            return false;
        }
        ByteDeserializer in(keyValue._value.data() + 1, keyValue._value.size() - 1);
        float* floats = coefficients(sh);
        for (int i = 0; i < 9; ++i) {
            glm::vec3 xyz;
            in >> xyz >> floats[i * 4 + 3];
            memcpy(floats + i * 4, &xyz[0], sizeof(xyz));
        }
        return !in.isOverflow();
    }
    return false;
}

} // namespace

bool Texture::elementOfCompressedFormat(uint32_t internalFormat, Element& element) {
    for (const auto& row : COMPRESSED_FORMATS) {
        if (row[1] == internalFormat) {
            element = Element::fromValue(uint16_t(row[0]));
            return true;
        }
    }
    return false;
}

bool Texture::ktxFormatOf(const Element& texelFormat, const Element& storedFormat, ktx::Header& header) {
    for (const auto& row : UNCOMPRESSED_FORMATS) {
        if (row.texel == texelFormat.getRaw() && row.stored == storedFormat.getRaw()) {
            header.glType = row.glType;
            header.glTypeSize = 1;
            header.glFormat = row.glFormat;
            header.glInternalFormat = row.glInternalFormat;
            header.glBaseInternalFormat = row.glBaseInternalFormat;
            return true;
        }
    }
    if (texelFormat.getRaw() != storedFormat.getRaw()) {
        return false;
    }
    for (const auto& row : COMPRESSED_FORMATS) {
        if (row[0] == texelFormat.getRaw()) {
            header.glType = 0;
            header.glTypeSize = 1;
            header.glFormat = 0;
            header.glInternalFormat = row[1];
            header.glBaseInternalFormat = row[2];
            return true;
        }
    }
    return false;
}

bool Texture::formatsOfKtx(const ktx::Header& header, Element& texelFormat, Element& storedFormat) {
    if (header.glFormat == 0) {
        if (!elementOfCompressedFormat(header.glInternalFormat, texelFormat)) {
            return false;
        }
        storedFormat = texelFormat;
        return true;
    }
    const bool bytes = header.glType == 0x1401 && header.glTypeSize == 1;
    uint16_t texel = 0;
    uint16_t stored = 0;
    switch (header.glFormat) {
    case 0x1903: // RED
        texel = stored = bytes && header.glInternalFormat == 0x8229 ? 0x6801 : 0;
        break;
    case 0x8227: // RG
        texel = stored = bytes && header.glInternalFormat == 0x822B ? 0x6885 : 0;
        break;
    case 0x1907: // RGB
        texel = stored = header.glType == 0x8C3B ? 0x0026 : header.glType == 0x8C3E ? 0x0027 : 0;
        break;
    case 0x1908: // RGBA
    case 0x80E1: // BGRA
        if (bytes && (header.glInternalFormat == 0x8058 || header.glInternalFormat == 0x8C43)) {
            texel = header.glInternalFormat == 0x8058 ? 0x6983 : 0x6991;
            stored = header.glFormat == 0x80E1 ? uint16_t(texel + 1) : texel;
        }
        break;
    default:
        break;
    }
    if (!texel) {
        return false;
    }
    texelFormat = Element::fromValue(texel);
    storedFormat = Element::fromValue(stored);
    return true;
}

bool Texture::ktxHeaderOf(const Texture& texture, ktx::Header& header) {
    const Element stored = texture.getStorage() ? texture.getStoredMipFormat() : Element::fromValue(0x3000);
    if (!ktxFormatOf(texture.getTexelFormat(), stored, header)) {
        return false;
    }
    header.pixelWidth = std::max<uint32_t>(texture.getWidth(), 1);
    header.pixelHeight = texture.getHeight();
    header.pixelDepth = 0;
    header.numberOfFaces = 1;
    switch (texture.getType()) {
    case TYPE_1D:
        header.pixelHeight = 0;
        break;
    case TYPE_2D:
        break;
    case TYPE_3D:
        header.pixelDepth = texture.getDepth();
        break;
    case TYPE_CUBE:
        header.numberOfFaces = CUBE_FACE_COUNT;
        break;
    default:
        return false;
    }
    header.numberOfArrayElements = texture.getNumSlices();
    header.numberOfMipmapLevels = texture.getNumMips();
    return true;
}

std::unique_ptr<ktx::KTX> Texture::toKtx(const Texture& texture, int32_t sourceWidth, int32_t sourceHeight) {
    ktx::Header header;
    if (!ktxHeaderOf(texture, header)) {
        return nullptr;
    }

    ktx::Images images;
    const Storage* storage = texture.getStorage();
    for (uint16_t level = 0; storage && level < texture.getNumMips(); ++level) {
        const auto face0 = storage->getMipFace(level, 0);
        if (!face0) {
            continue;
        }
        if (header.numberOfFaces == 1) {
            images.emplace_back(face0->size(), 0, face0->data());
            continue;
        }
        ktx::Image::FaceBytes faces{face0->data()};
        for (uint8_t face = 1; face < CUBE_FACE_COUNT; ++face) {
            const auto bytes = storage->getMipFace(level, face);
            // A missing face leaves the level short, so the file fails validation as it should.
            if (!bytes || bytes->size() != face0->size()) {
                return nullptr;
            }
            faces.push_back(bytes->data());
        }
        images.emplace_back(face0->size(), 0, faces);
    }

    ktx::KeyValues keyValues;
    GPUKTXRecord record;
    record.sampler = texture.getSampler().getDesc();
    record.usage = texture.getUsage();
    record.usageType = texture.getUsageType();
    record.sourceSize = glm::ivec2(sourceWidth, sourceHeight);
    uint8_t gpuBytes[GPU_RECORD_SIZE];
    ByteSerializer gpuOut(gpuBytes, sizeof(gpuBytes));
    record.write(gpuOut);
    keyValues.emplace_back(GPU_KEY, uint32_t(gpuOut.length()), gpuBytes);

    if (const SHPointer& sh = texture.getIrradiance()) {
        uint8_t irradianceBytes[IRRADIANCE_RECORD_SIZE];
        ByteSerializer out(irradianceBytes, sizeof(irradianceBytes));
        SphericalHarmonics copy = *sh;
        const float* floats = coefficients(copy);
        out << int8_t(0);
        const size_t start = out.position();
        for (int i = 0; i < 9; ++i) {
            out << glm::vec3(floats[i * 4], floats[i * 4 + 1], floats[i * 4 + 2]) << floats[i * 4 + 3];
        }
        out.setLastAdvanceFrom(start);
        out.addPadding(3);
        keyValues.emplace_back(IRRADIANCE_KEY, uint32_t(out.length()), irradianceBytes);
    }

    const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(texture.sourceHash()));
    if (!hash.isEmpty()) {
        keyValues.emplace_back(SOURCE_HASH_KEY, uint32_t(hash.size()), reinterpret_cast<const uint8_t*>(hash.data()));
    }
    return ktx::KTX::assemble(header, images, keyValues);
}

std::pair<TexturePointer, std::pair<int32_t, int32_t>>
Texture::fromKtxDescriptor(const ktx::KTXDescriptor& descriptor) {
    const ktx::Header& header = descriptor.header;
    Element texelFormat;
    Element storedFormat;
    // Headers from the network are held to the container's limits before anything is sized.
    if (!formatsOfKtx(header, texelFormat, storedFormat) || header.pixelWidth == 0 || !header.checkLimits().empty()) {
        return {nullptr, {0, 0}};
    }
    Type type = TYPE_2D;
    if (header.pixelHeight == 0) {
        type = TYPE_1D;
    } else if (header.pixelDepth != 0) {
        type = TYPE_3D;
    } else if (header.numberOfFaces == CUBE_FACE_COUNT) {
        type = TYPE_CUBE;
    }

    GPUKTXRecord record;
    const ktx::KeyValue* gpuEntry = descriptor.findKeyValue(GPU_KEY);
    bool found = false;
    if (gpuEntry) {
        const std::vector<uint8_t> value = gpuEntry->_value;
        ByteDeserializer in(value.data(), value.size());
        found = record.read(in);
    }
    if (!found) {
        qCWarning(gpulogging) << "Could not find GPUKTX key values.";
        record = GPUKTXRecord();
        record.usageType = RESOURCE;
        record.usage = 5;
    }
    const auto clampSize = [](uint32_t size) { return uint16_t(std::min<uint32_t>(std::max(size, 1u), 0xFFFF)); };
    TexturePointer texture =
        create(record.usageType, type, texelFormat, clampSize(header.pixelWidth), clampSize(header.pixelHeight),
               clampSize(header.pixelDepth), 1, uint16_t(header.numberOfArrayElements),
               uint16_t(header.getNumberOfLevels()), Sampler(record.sampler));
    if (!texture) {
        return {nullptr, {0, 0}};
    }
    texture->setUsage(record.usage);
    texture->setStoredMipFormat(storedFormat);
    SphericalHarmonics sh;
    if (findIrradiance(descriptor.keyValues, sh)) {
        texture->overrideIrradiance(std::make_shared<SphericalHarmonics>(sh));
    }
    return {texture, {record.sourceSize.x, record.sourceSize.y}};
}

} // namespace gpu
