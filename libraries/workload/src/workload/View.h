#pragma once

// A viewer of the workload: direction, origin and the three nested region spheres R1 < R2 < R3.

#include <limits>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

class ViewFrustum;

namespace workload {

struct View {
    View() = default;
    // From a camera frustum, its origin moved by the offset.
    View(const ViewFrustum& frustum, const glm::vec3& offset);

    // Stores the (back, front) pairs of R1, R2 and R3 and recomputes the spheres.
    void setRegionBackFronts(const glm::vec2 backFronts[3]);
    void updateRegions();
    glm::vec2 getRegionBackFront(int region) const;

    glm::vec4 direction_far{0.0f, 0.0f, -1.0f, std::numeric_limits<float>::max()};
    glm::vec4 fov{0.7853982f, 1.0f, 0.70710677f, 0.70710677f};
    glm::vec4 origin{0.0f, 0.0f, 0.0f, 0.5f};
    glm::vec4 backFront[2]{glm::vec4(0.0f), glm::vec4(0.0f)};
    glm::vec4 regions[3]{glm::vec4(0.0f), glm::vec4(0.0f), glm::vec4(0.0f)};

    using Vector = std::vector<View>;
};
static_assert(sizeof(View) == 128, "the view record is uploaded as eight float quadruples");

using Views = View::Vector;

} // namespace workload
