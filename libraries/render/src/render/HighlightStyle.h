#pragma once

// Outline and fill colours of a highlighted selection.

#include <glm/vec3.hpp>

namespace render {

class HighlightStyle {
public:
    struct RGBA {
        glm::vec3 color;
        float alpha;
        RGBA(const glm::vec3& c, float a) : color(c), alpha(a) {}
    };

    RGBA _outlineUnoccluded{{1.0f, 0.7f, 0.2f}, 0.9f};
    RGBA _outlineOccluded{{1.0f, 0.7f, 0.2f}, 0.9f};
    RGBA _fillUnoccluded{{0.2f, 0.7f, 1.0f}, 0.0f};
    RGBA _fillOccluded{{0.2f, 0.7f, 1.0f}, 0.0f};
    float _outlineWidth{2.0f};
    bool _isOutlineSmooth{false};

    bool operator==(const HighlightStyle& other) const {
        auto same = [](const RGBA& a, const RGBA& b) { return a.color == b.color && a.alpha == b.alpha; };
        return same(_outlineUnoccluded, other._outlineUnoccluded) && same(_outlineOccluded, other._outlineOccluded) &&
               same(_fillUnoccluded, other._fillUnoccluded) && same(_fillOccluded, other._fillOccluded) &&
               _outlineWidth == other._outlineWidth && _isOutlineSmooth == other._isOutlineSmooth;
    }
};

} // namespace render
