// The backend's texture side common to both versions: external textures, resource-texture
// binding with its sampler, mip generation and the texture management stage.

#include "GLBackend.h"

#include <algorithm>

#include "gl/Config.h"
#include "gpu/Texture.h"

#include "GLLogging.h"
#include "GLTexture.h"
#include "GLTextureTransferEngineDefault.h"

namespace gpu {
namespace gl {

void GLTextureTransferEngine::addMemoryManagedTexture(const TexturePointer& texture) {
    ++_frameTexturesCreated;
    _registeredTextures.push_back(texture);
}

std::vector<TexturePointer> GLTextureTransferEngine::getAllTextures() {
    std::vector<TexturePointer> result;
    for (auto it = _registeredTextures.begin(); it != _registeredTextures.end();) {
        if (auto texture = it->lock()) {
            result.push_back(std::move(texture));
            ++it;
        } else {
            it = _registeredTextures.erase(it);
        }
    }
    return result;
}

GLTexture* GLBackend::syncGPUObject(const TexturePointer& texturePointer) {
    if (!texturePointer || texturePointer->getUsageType() != EXTERNAL) {
        return nullptr;
    }
    const Texture& texture = *texturePointer;
    auto updates = const_cast<Texture&>(texture).takeExternalUpdates();
    if (updates.empty()) {
        return dynamic_cast<GLTexture*>(texture.getGPUObject());
    }
    // Only the newest frame is shown: the older ones go straight back to their producer.
    const auto recycler = texture.getExternalRecycler();
    for (size_t i = 0; i + 1 < updates.size(); ++i) {
        if (recycler) {
            recycler(updates[i].first, updates[i].second);
        }
    }
    const auto& last = updates.back();
    if (last.second) {
        const auto fence = static_cast<GLsync>(last.second);
        glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(fence);
    }
    return new GLExternalTexture(weak_from_this(), texture, last.first);
}

bool GLBackend::syncExistingTexture(const TexturePointer& texturePointer, GLTexture*& result) {
    result = nullptr;
    if (!texturePointer) {
        return true;
    }
    const Texture& texture = *texturePointer;
    if (texture.getUsageType() == EXTERNAL) {
        result = GLBackend::syncGPUObject(texturePointer);
        return true;
    }
    if (!texture.isDefined() || !supportedTextureFormat(texture.getTexelFormat())) {
        return true;
    }
    if (auto* existing = dynamic_cast<GLTexture*>(texture.getGPUObject())) {
        // Mips that arrived since let later promotions reach further.
        auto* variable = dynamic_cast<GLVariableAllocationSupport*>(existing);
        if (variable && variable->_minAllocatedMip > 0 && texture.getStorage()) {
            variable->_minAllocatedMip = std::min(variable->_minAllocatedMip, texture.getStorage()->lowestStoredMip());
        }
        result = existing;
        return true;
    }
    if (glTargetForTexture(texture) == 0) {
        qCWarning(gpugllogging) << "Unsupported texture type" << int(texture.getType());
        return true;
    }
    return false;
}

uint32_t GLBackend::getTextureID(const TexturePointer& texture) {
    const GLTexture* object = syncGPUObject(texture);
    return object ? object->_id : 0;
}

void GLBackend::setResourceTexture(uint32_t slot, const TexturePointer& texture, const Sampler& sampler) {
    auto& cached = _resource.textures[slot];
    const auto* current = dynamic_cast<const GLTexture*>(texture->getGPUObject());
    if (cached.texture == texture && cached.sampler == sampler && current && current->_id == cached.name) {
        return;
    }
    _stats._RSNumTextureBounded++;
    GLTexture* object = syncGPUObject(texture);
    if (!object) {
        releaseResourceTexture(slot);
        return;
    }
    if (cached.texture && cached.target != object->_target) {
        glActiveTexture(GL_TEXTURE0 + slot);
        glBindTexture(cached.target, 0);
    }
    cached.texture = texture;
    cached.target = object->_target;
    cached.name = object->_id;
    cached.sampler = sampler;
    glActiveTexture(GL_TEXTURE0 + slot);
    glBindTexture(object->_target, object->_id);
    object->syncSampler(sampler);
    _stats._RSAmountTextureMemoryBounded += uint32_t(object->size());
}

void GLBackend::do_generateTextureMips(const Batch& batch, size_t paramOffset) {
    const TexturePointer& texture = batch._textures.get(size_t(batch.getParams()[paramOffset]._size()));
    if (!texture) {
        return;
    }
    if (const GLTexture* object = syncGPUObject(texture)) {
        object->generateMips();
    }
}

void GLBackend::initTextureManagementStage() {
    _textureTransferEngine = std::make_shared<GLTextureTransferEngineDefault>();
}

void GLBackend::killTextureManagementStage() {
    if (_textureTransferEngine) {
        _textureTransferEngine->shutdown();
        _textureTransferEngine.reset();
    }
}

void GLBackend::manageTextureMemory() const {
    if (_textureTransferEngine) {
        _textureTransferEngine->manageMemory();
    }
}

} // namespace gl
} // namespace gpu
