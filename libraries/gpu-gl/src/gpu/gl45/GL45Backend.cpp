// The OpenGL 4.5 executor.

#include "GL45Backend.h"

#include "gl/Config.h"
#include "gpu/Buffer.h"
#include "gpu/Format.h"
#include "gpu/gl/GLLogging.h"

#include <QtCore/QtGlobal>

namespace gpu {
namespace gl45 {

GL45Backend::~GL45Backend() {
    resetStages();
}

namespace {
// Mobile texture formats instead of desktop ones, for testing what mobile devices get.
const bool forceMobileTextures = qEnvironmentVariableIsSet("ZORB_FORCE_MOBILE_TEXTURES");
} // namespace

bool GL45Backend::supportedTextureFormat(const Element& format) {
    return supportedTextureFormat(format, forceMobileTextures);
}

bool GL45Backend::supportedTextureFormat(const Element& format, bool mobile) {
    const uint32_t semantic = format.getSemantic();
    if (semantic >= COMPRESSED_ETC2_RGB && semantic <= COMPRESSED_EAC_XY_SIGNED) {
        return mobile;
    }
    if (mobile && ((semantic >= COMPRESSED && semantic <= COMPRESSED_BC7_SRGBA) || semantic == _LAST_COMPRESSED)) {
        return false;
    }
    return true;
}

bool GL45Backend::sparseCapableVendor(const std::string& vendor) {
    // These vendors' drivers advertise sparse textures they don't handle well.
    for (const char* refused : {"AMD", "ATI", "INTEL"}) {
        if (vendor.find(refused) != std::string::npos) {
            qCDebug(gpugllogging).noquote()
                << "GPU is sparse capable but force it off, vendor =" << QString::fromStdString(vendor);
            return false;
        }
    }
    qCDebug(gpugllogging).noquote() << "GPU is sparse capable, vendor =" << QString::fromStdString(vendor);
    return true;
}

void GL45Backend::initTextureManagementStage() {
    GLBackend::initTextureManagementStage();
    const auto* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    _sparseCapable = sparseCapableVendor(vendor ? vendor : "");
}

bool GL45Backend::bindResourceBuffer(uint32_t slot, const BufferPointer& buffer) {
    const uint32_t name = getBufferID(*buffer);
    if (!name) {
        return false;
    }
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, name);
    return true;
}

void GL45Backend::releaseResourceBuffer(uint32_t slot) {
    if (_resource.buffers[slot]) {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, 0);
    }
    GLBackend::releaseResourceBuffer(slot);
}

} // namespace gl45
} // namespace gpu
