#include "BoxBase.h"

#include <QtCore/QString>

namespace box_base_detail {

const char* const FACE_NAMES[] = {"MIN_X_FACE", "MAX_X_FACE", "MIN_Y_FACE",  "MAX_Y_FACE",
                                  "MIN_Z_FACE", "MAX_Z_FACE", "UNKNOWN_FACE"};

} // namespace box_base_detail

QString boxFaceToString(BoxFace face) {
    const int index = static_cast<int>(face);
    if (index < MIN_X_FACE || index >= NUM_FACES) {
        return QStringLiteral("UNKNOWN_FACE");
    }
    return QString::fromLatin1(box_base_detail::FACE_NAMES[index]);
}

BoxFace boxFaceFromString(const QString& name) {
    for (int i = MIN_X_FACE; i < NUM_FACES; ++i) {
        if (name == QLatin1String(box_base_detail::FACE_NAMES[i])) {
            return static_cast<BoxFace>(i);
        }
    }
    return UNKNOWN_FACE;
}
