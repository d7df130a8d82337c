#pragma once

// A few spheres fitted to the points of one avatar joint, with their debug wire and bounds.

#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "AABox.h"

enum class ExtractionMode : int32_t {
    None = 0,
    Automatic,
    Box,
    Sphere,
    SphereCollapse,
    SpheresX,
    SpheresY,
    SpheresZ,
    SpheresXY,
    SpheresYZ,
    SpheresXZ,
    SpheresXYZ
};

struct FittedSphere {
    glm::vec3 position{0.0f};
    glm::vec3 axis{0.0f};
    float radius{0.0f};
};

struct PointCloudSummary {
    QVector<glm::vec3> relativePoints;
    bool valid{false};
    glm::vec3 center{0.0f};
    glm::vec3 dimensions{0.0f};
    float thresholdXY{0.0f};
    float thresholdYZ{0.0f};
    float thresholdXZ{0.0f};
    float differenceXY{0.0f};
    float differenceYZ{0.0f};
    float differenceXZ{0.0f};
};

class MultiSphereShape {
public:
    using Line = QPair<glm::vec3, glm::vec3>;
    using Lines = QVector<Line>;

    MultiSphereShape();

    static ExtractionMode modeForJointName(const QString& upperCaseName);
    static PointCloudSummary analysePoints(const QVector<glm::vec3>& points);
    // Points carry a fourth component that is not read.
    bool fitToPoints(int jointIndex, const QString& jointName, const QVector<glm::vec4>& points, float scale);
    ExtractionMode computeSpheres(ExtractionMode mode, const PointCloudSummary& summary);
    void buildDebugLines();
    void rescale(float newScale);
    AABox computeBoundingBox(const glm::vec3& translation, const glm::quat& rotation);

    const QStringList& getModeNames() const { return _modeNames; }
    const QVector<FittedSphere>& getSpheres() const { return _spheres; }
    const Lines& getDebugLines() const { return _debugLines; }
    ExtractionMode getMode() const { return _mode; }
    int getJointIndex() const { return _jointIndex; }
    const QString& getJointName() const { return _jointName; }
    const AABox& getBoundingBox() const { return _boundingBox; }
    const glm::vec3& getMidPoint() const { return _midPoint; }
    float getScale() const { return _scale; }

    static void addSphereWire(Lines& lines, const glm::vec3& center, float radius, int subdivisions,
                              const glm::vec3& axis, float fraction, QVector<glm::vec3>* edge = nullptr);

private:
    ExtractionMode fitSpheres(const PointCloudSummary& summary, const QVector<glm::vec3>& directions);
    static ExtractionMode reviewFit(ExtractionMode mode, const QVector<FittedSphere>& spheres);
    void addCapsuleWire(const FittedSphere& a, const FittedSphere& b, bool wireOnly = false);
    void addRoundedBoxWire(const QVector<float>& radii, const QVector<glm::vec3>& offsets, const glm::vec3& midPoint);

    QStringList _modeNames;
    int _jointIndex{-1};
    QString _jointName;
    QVector<FittedSphere> _spheres;
    Lines _debugLines;
    ExtractionMode _mode{ExtractionMode::None};
    glm::vec3 _midPoint{0.0f};
    float _scale{1.0f};
    AABox _boundingBox;
};
