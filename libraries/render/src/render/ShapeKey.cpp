// Printing shape keys.

#include "ShapeKey.h"

#include <QtCore/QDebug>

namespace render {

QDebug operator<<(QDebug debug, const ShapeKey& key) {
    if (!key.isValid()) {
        debug << "[ShapeKey: INVALID]";
    } else if (key.hasOwnPipeline()) {
        debug << "[ShapeKey: OWN_PIPELINE]";
    } else {
        debug << "[ShapeKey:"
              << "useMaterial:" << key.useMaterial() << "hasLightmap:" << key.hasLightmap()
              << "hasTangents:" << key.hasTangents() << "isUnlit:" << key.isUnlit()
              << "isTranslucent:" << key.isTranslucent() << "isDeformed:" << key.isDeformed()
              << "isDualQuatSkinned:" << key.isDualQuatSkinned() << "isDepthBiased:" << key.isDepthBiased()
              << "isWireframe:" << key.isWireframe() << "isCullFace:" << key.isCullFace() << "isFaded:" << key.isFaded()
              << "isMToon:" << key.isMToon() << "isTriplanar:" << key.isTriplanar() << "]";
    }
    return debug;
}

} // namespace render
