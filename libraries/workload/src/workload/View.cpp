#include "View.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "ViewFrustum.h"

namespace workload {

View::View(const ViewFrustum& frustum, const glm::vec3& offset) {
    const auto direction = frustum.getDirection();
    direction_far = glm::vec4(direction, std::numeric_limits<float>::max());
    const auto position = frustum.getPosition() + offset;
    origin = glm::vec4(position, 0.5f);
    const float halfAngle = 0.5f * frustum.getFieldOfView() * float(M_PI) / 180.0f;
    fov = glm::vec4(halfAngle, std::tan(halfAngle), std::cos(halfAngle), std::sin(halfAngle));
}

void View::setRegionBackFronts(const glm::vec2 backFronts[3]) {
    backFront[0] = glm::vec4(backFronts[0], backFronts[1]);
    backFront[1] = glm::vec4(backFronts[2], 0.0f, 0.0f);
    updateRegions();
}

glm::vec2 View::getRegionBackFront(int region) const {
    const auto& pairs = backFront[region / 2];
    return region % 2 == 0 ? glm::vec2(pairs.x, pairs.y) : glm::vec2(pairs.z, pairs.w);
}

void View::updateRegions() {
    const glm::vec3 direction(direction_far);
    const glm::vec3 position(origin);
    for (int i = 0; i < 3; ++i) {
        const auto pair = getRegionBackFront(i);
        const float back = pair.x;
        const float front = pair.y;
        regions[i] = glm::vec4(position + direction * ((front - back) * 0.5f), (back + front) * 0.5f);
    }
}

} // namespace workload
