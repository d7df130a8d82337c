// Shape descriptions as entity data and scripts give them: any numbers, any indices, built and
// destroyed by the shape factory and fitted by the joint sphere fitter.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MultiSphereShape.h"
#include "ShapeFactory.h"
#include "ShapeInfo.h"

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    uint8_t byte() { return _at < _size ? _data[_at++] : 0; }
    float number() {
        float value = 0.0f;
        if (_at + sizeof(float) <= _size) {
            std::memcpy(&value, _data + _at, sizeof(float));
            _at += sizeof(float);
        }
        return value;
    }
    glm::vec3 vec3() {
        const float x = number();
        const float y = number();
        return glm::vec3(x, y, number());
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _at{0};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader(data, size);
    ShapeInfo info;
    const auto type = ShapeType(reader.byte() % SHAPE_TYPE_COUNT);
    info.setParams(type, reader.vec3());
    info.setOffset(reader.vec3());
    ShapeInfo::PointCollection lists(reader.byte() % 4);
    for (ShapeInfo::PointList& list : lists) {
        const int count = reader.byte() % 64;
        for (int i = 0; i < count; ++i) {
            list.push_back(reader.vec3());
        }
    }
    info.setPointCollection(lists);
    QVector<int32_t> indices(reader.byte() * 3 / 2);
    for (int32_t& index : indices) {
        index = int8_t(reader.byte());
    }
    info.setTriangleIndices(indices);
    if (type == SHAPE_TYPE_MULTISPHERE) {
        QVector<glm::vec3> centers;
        QVector<float> radii;
        for (const ShapeInfo::PointList& list : lists) {
            for (const glm::vec3& p : list) {
                centers.push_back(p);
                radii.push_back(p.x);
            }
        }
        info.setMultiSphere(centers, radii);
    }
    ShapeFactory::destroyShape(ShapeFactory::buildShape(info));

    if (!lists.isEmpty()) {
        QVector<glm::vec4> points;
        for (const glm::vec3& p : lists[0]) {
            points.push_back(glm::vec4(p, 1.0f));
        }
        MultiSphereShape joint;
        if (joint.fitToPoints(0, QStringLiteral("HIPS"), points, 1.0f)) {
            joint.buildDebugLines();
            joint.rescale(2.0f);
        }
    }
    return 0;
}
