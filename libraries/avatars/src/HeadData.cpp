#include "HeadData.h"

#include <Clock.h>

HeadData::HeadData(AvatarData* owner) : _owner(owner), _blendshapeCoefficients(BLENDSHAPE_COUNT, 0.0f) {}

void HeadData::setLookAtPosition(const glm::vec3& position) {
    if (position != _lookAtPosition) {
        _lookAtPosition = position;
        _lookAtPositionChangedTime = microsecondsSinceEpoch();
    }
}

void HeadData::clearBlendshapeCoefficients() {
    for (float& coefficient : _blendshapeCoefficients) {
        coefficient = 0.0f;
    }
}
