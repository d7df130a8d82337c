#pragma once

// Face and corner numbering shared by boxes, cubes and every box hit.

class QString;

// Faces in axis order: 2 * axis for the minimum side, 2 * axis + 1 for the maximum side.
enum BoxFace {
    MIN_X_FACE = 0,
    MAX_X_FACE,
    MIN_Y_FACE,
    MAX_Y_FACE,
    MIN_Z_FACE,
    MAX_Z_FACE,
    UNKNOWN_FACE,
    NUM_FACES = UNKNOWN_FACE
};

// Corner codes: left/right is x min/max, bottom/top y, near/far z.
enum BoxVertex {
    BOTTOM_RIGHT_NEAR = 0,
    BOTTOM_LEFT_NEAR,
    TOP_LEFT_NEAR,
    TOP_RIGHT_NEAR,
    BOTTOM_RIGHT_FAR,
    BOTTOM_LEFT_FAR,
    TOP_LEFT_FAR,
    TOP_RIGHT_FAR,
    NUM_BOX_VERTICES
};

inline BoxFace oppositeFace(BoxFace face) {
    return static_cast<BoxFace>(static_cast<int>(face) ^ 1);
}

inline int faceAxis(BoxFace face) {
    return static_cast<int>(face) / 2;
}

QString boxFaceToString(BoxFace face);
BoxFace boxFaceFromString(const QString& name);
