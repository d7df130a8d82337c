#include <cmath>

#include <QtCore/QJsonObject>

#include "AnimTestFixtures.h"
#include "AnimUtil.h"
#include "AnimVariantMap.h"
#include "TestHome.h"
#include "ZBM.h"

using namespace animtest;

namespace {
QJsonArray quatsToJson(const std::vector<glm::quat>& quats) {
    QJsonArray array;
    for (const glm::quat& q : quats) {
        array.append(QJsonArray{q.x, q.y, q.z, q.w});
    }
    return array;
}

zbm::JointShapeInfo boxShape(const glm::vec3& average, float extent) {
    zbm::JointShapeInfo info;
    info.averagePoint = average;
    const glm::vec3* directions = kDopDirections();
    for (int i = 0; i < 14; ++i) {
        // Axis faces at the extent, diagonal faces a little further out so every slab matters.
        const float scale = i < 6 ? 1.0f : 1.3f;
        info.kdopDistances.push_back(extent * scale);
        info.kdopPoints.push_back(directions[i] * extent * scale);
    }
    return info;
}
} // namespace

class AnimUtilTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void advanceClipFrame_data() {
        QTest::addColumn<float>("start");
        QTest::addColumn<float>("end");
        QTest::addColumn<float>("current");
        QTest::addColumn<float>("frames"); // advanced at time scale 1
        QTest::addColumn<bool>("loop");
        QTest::addColumn<float>("expected");
        QTest::addColumn<int>("loops");
        QTest::addColumn<bool>("done");

        QTest::newRow("one-frame clip") << 10.0f << 10.5f << 10.0f << 5.0f << true << 10.5f << 0 << false;
        QTest::newRow("25 frames over a 10-frame loop") << 0.0f << 10.0f << 0.0f << 25.0f << true << 3.0f << 2 << false;
        QTest::newRow("inside the clip") << 0.0f << 10.0f << 2.0f << 3.0f << true << 5.0f << 0 << false;
        QTest::newRow("reaches the end") << 0.0f << 10.0f << 8.0f << 5.0f << false << 10.0f << 0 << true;
        QTest::newRow("sits at the end, done again") << 0.0f << 10.0f << 10.0f << 1.0f << false << 10.0f << 0 << true;
        QTest::newRow("at most three wraps") << 0.0f << 10.0f << 0.0f << 100.0f << true << 0.0f << 3 << false;
        QTest::newRow("reversed limits sit at the end")
            << 20.0f << 10.0f << 5.0f << 1.0f << true << 10.0f << 0 << false;
        QTest::newRow("too small a step") << 0.0f << 10.0f << 4.0f << 0.001f << true << 4.0f << 0 << false;
    }
    void advanceClipFrame() {
        QFETCH(float, start);
        QFETCH(float, end);
        QFETCH(float, current);
        QFETCH(float, frames);
        QFETCH(bool, loop);
        QFETCH(float, expected);
        QFETCH(int, loops);
        QFETCH(bool, done);

        AnimVariantMap triggers;
        const float result = ::advanceClipFrame(start, end, 1.0f, current, frames / 30.0f, loop, "clip", triggers);
        QVERIFY2(close(result, expected, 1e-4f), qPrintable(QString::number(result)));
        QCOMPARE(triggers.hasKey("clipOnLoop"), loops > 0);
        QCOMPARE(triggers.lookup("clipOnDone", false), done);

        // The loops are counted by stepping through them one wrap at a time.
        if (loops > 0 && frames >= 11.0f) {
            int counted = 0;
            float frame = current;
            float remaining = frames;
            while (remaining > 0.0f && counted < 3) {
                AnimVariantMap perStep;
                const float step = std::min(remaining, 11.0f);
                frame = accumulateTime(start, end, 1.0f, frame, step / 30.0f, loop, "clip", perStep);
                counted += perStep.hasKey("clipOnLoop") ? 1 : 0;
                remaining -= step;
            }
            QCOMPARE(counted, loops);
        }
    }

    void easingCurvesMatchTheirClosedForms() {
        QJsonArray ts;
        for (int i = 0; i <= 40; ++i) {
            ts.append(i / 40.0);
        }
        const QJsonArray expected = oracle({{"op", "ease"}, {"t", ts}}).toArray();
        QCOMPARE(expected.size(), 22);
        for (int type = 0; type < 22; ++type) {
            const QJsonArray row = expected[type].toArray();
            for (int i = 0; i < ts.size(); ++i) {
                const float t = (float)ts[i].toDouble();
                const float value = ease(t, type);
                QVERIFY2(
                    close(value, (float)row[i].toDouble(), 2e-6f),
                    qPrintable(QString("type %1 t %2: %3 vs %4").arg(type).arg(t).arg(value).arg(row[i].toDouble())));
                QCOMPARE(easingFunc(t, (EasingType)type), value);
            }
            // Continuous across the halves (the circular curve is steep there) and pinned at the ends.
            QVERIFY2(close(ease(0.5f - 1e-6f, type), ease(0.5f, type), 2e-3f), qPrintable(QString::number(type)));
            QVERIFY2(close(ease(0.0f, type), 0.0f, 1e-6f) || type == 16, qPrintable(QString::number(type)));
            QVERIFY2(close(ease(1.0f, type), 1.0f, 1e-6f), qPrintable(QString::number(type)));
        }
        QCOMPARE(ease(0.5f, 9), 0.5f);
        QCOMPARE(ease(0.37f, 22), 0.37f);
        QCOMPARE(ease(0.37f, -1), 0.37f);
    }

    void blendsMatchNumpy() {
        PoseGenerator gen(21);
        const AnimPoseVec a = gen.poses(40);
        AnimPoseVec b = gen.poses(40);
        b[3] = AnimPose(b[3].scale(), -a[3].rot(), b[3].trans()); // opposite sign, same rotation
        const float alpha = 0.3f;

        AnimPoseVec out(a.size());
        blend(a.size(), a.data(), b.data(), alpha, out.data());
        QJsonArray expected = oracle({{"op", "blend"}, {"a", toJson(a)}, {"b", toJson(b)}, {"alpha", alpha}}).toArray();
        for (size_t i = 0; i < a.size(); ++i) {
            QVERIFY2(close(out[i], poseFromJson(expected[(int)i].toArray()), 1e-6f), qPrintable(QString::number(i)));
        }
        QVERIFY(close(out[3].rot(), a[3].rot(), 1e-6f));

        blendAdd(a.size(), a.data(), b.data(), alpha, out.data());
        expected = oracle({{"op", "blendAdd"}, {"a", toJson(a)}, {"b", toJson(b)}, {"alpha", alpha}}).toArray();
        for (size_t i = 0; i < a.size(); ++i) {
            QVERIFY2(close(out[i], poseFromJson(expected[(int)i].toArray()), 2e-6f), qPrintable(QString::number(i)));
        }

        const AnimPoseVec c = gen.poses(40), d = gen.poses(40);
        const glm::vec4 weights(0.1f, 0.4f, 0.2f, 0.3f);
        blend4Poses(a.size(), a.data(), b.data(), c.data(), d.data(), weights, out.data());
        expected = oracle({{"op", "blend4"},
                           {"poses", QJsonArray{toJson(a), toJson(b), toJson(c), toJson(d)}},
                           {"weights", QJsonArray{weights.x, weights.y, weights.z, weights.w}}})
                       .toArray();
        for (size_t i = 0; i < a.size(); ++i) {
            QVERIFY2(close(out[i], poseFromJson(expected[(int)i].toArray()), 2e-6f), qPrintable(QString::number(i)));
        }

        // In place, and a zero-length sum falls back to the identity.
        AnimPoseVec inPlace = a;
        blend(a.size(), inPlace.data(), b.data(), alpha, inPlace.data());
        blend(a.size(), a.data(), b.data(), alpha, out.data());
        QVERIFY(close(inPlace[5], out[5], 0.0f));
        const AnimPose q1(glm::quat(0.6f, 0.8f, 0, 0), glm::vec3(0));
        const AnimPose q2(glm::quat(0.8f, -0.6f, 0, 0), glm::vec3(0));
        AnimPose zero;
        blend4(1, &q1, &q2, &q1, &q2, 0.0f, 0.0f, 0.0f, 0.0f, &zero);
        QCOMPARE(zero.rot(), glm::quat(1, 0, 0, 0));
    }

    void averageRotations() {
        PoseGenerator gen(7);
        QJsonArray groups;
        std::vector<std::vector<glm::quat>> all;
        for (int g = 0; g < 8; ++g) {
            const glm::quat mean = gen.rotation();
            std::vector<glm::quat> group;
            for (int i = 0; i < 6; ++i) {
                glm::quat q =
                    glm::normalize(mean * glm::angleAxis(gen.uniform(0.0f, 0.1f), glm::normalize(gen.vector(-1, 1))));
                group.push_back(i % 2 ? -q : q); // the sign must not matter
            }
            all.push_back(group);
            groups.append(quatsToJson(group));
        }
        const QJsonArray expected = oracle({{"op", "average"}, {"groups", groups}}).toArray();
        for (size_t g = 0; g < all.size(); ++g) {
            const glm::quat average = ::averageRotations(all[g].size(), all[g].data());
            const QJsonArray e = expected[(int)g].toArray();
            const glm::quat eigen((float)e[3].toDouble(), (float)e[0].toDouble(), (float)e[1].toDouble(),
                                  (float)e[2].toDouble());
            // The normalised sum is within a fraction of the spread of the eigenvector average.
            QVERIFY2(std::fabs(glm::dot(average, eigen)) > 1.0f - 1e-5f, qPrintable(QString::number(g)));
        }
        QCOMPARE(::averageRotations(0, nullptr), glm::quat(1, 0, 0, 0));
    }

    void aimPoseAt() {
        PoseGenerator gen(3);
        QJsonArray poses, targets;
        AnimPoseVec inputs;
        std::vector<glm::vec3> points;
        for (int i = 0; i < 20; ++i) {
            inputs.push_back(gen.pose());
            points.push_back(gen.vector(-3, 3));
            poses.append(toJson(inputs.back()));
            targets.append(toJson(points.back()));
        }
        const QJsonArray expected = oracle({{"op", "aim"}, {"poses", poses}, {"targets", targets}}).toArray();
        for (int i = 0; i < 20; ++i) {
            const AnimPose aimed = ::aimPoseAt(inputs[i], points[i]);
            QCOMPARE(aimed.scale(), glm::vec3(1.0f));
            QCOMPARE(aimed.trans(), inputs[i].trans());
            const glm::mat3 m = glm::mat3_cast(aimed.rot());
            const glm::mat3 e(mat4FromJson(expected[i].toArray()));
            for (int c = 0; c < 3; ++c) {
                QVERIFY2(close(m[c], e[c], 1e-5f), qPrintable(QString("%1 column %2").arg(i).arg(c)));
            }
            QVERIFY(close(m[1], glm::normalize(points[i] - inputs[i].trans()), 1e-5f));
        }
    }

    void kDopPointDisplacement_data() {
        QTest::addColumn<glm::vec3>("point");
        QTest::addColumn<bool>("scaledPose");
        QTest::newRow("deep inside") << glm::vec3(0.1f, 0.05f, 0.02f) << false;
        QTest::newRow("near a face") << glm::vec3(0.0f, 0.9f, 0.1f) << false;
        QTest::newRow("outside") << glm::vec3(3.0f, 0.0f, 0.0f) << false;
        QTest::newRow("posed and scaled") << glm::vec3(1.2f, 2.1f, -0.4f) << true;
        QTest::newRow("beside a diagonal") << glm::vec3(0.6f, 0.6f, 0.6f) << false;
    }
    void kDopPointDisplacement() {
        QFETCH(glm::vec3, point);
        QFETCH(bool, scaledPose);
        const AnimPose pose =
            scaledPose ? AnimPose(glm::vec3(1.5f), glm::angleAxis(0.4f, glm::vec3(0, 1, 0)), glm::vec3(1, 2, 0))
                       : AnimPose();
        const zbm::JointShapeInfo shape = boxShape(glm::vec3(0.0f), 1.0f);
        QJsonArray extents;
        for (float e : shape.kdopDistances) {
            extents.append(e);
        }
        const QJsonValue expected = oracle({{"op", "kdop"},
                                            {"cases", QJsonArray{QJsonObject{{"point", toJson(point)},
                                                                             {"pose", toJson(pose)},
                                                                             {"average", toJson(shape.averagePoint)},
                                                                             {"extents", extents}}}}})
                                        .toArray()[0];
        glm::vec3 displacement(0.0f);
        const bool pushed = ::kDopPointDisplacement(point, pose, shape, displacement);
        QCOMPARE(pushed, !expected.isNull());
        if (pushed) {
            const QJsonArray e = expected.toArray();
            QVERIFY(close(displacement, glm::vec3(e[0].toDouble(), e[1].toDouble(), e[2].toDouble()), 1e-5f));
        }
    }

    void kDopEdges() {
        zbm::JointShapeInfo shape = boxShape(glm::vec3(1, 0, 0), 1.0f);
        glm::vec3 displacement(7.0f);
        // At the centre the first shape point gives the way out.
        QVERIFY(::kDopPointDisplacement(glm::vec3(1, 0, 0), AnimPose(), shape, displacement));
        QCOMPARE(displacement, glm::vec3(1, 0, 0));
        // ...and without points there is none.
        shape.kdopPoints.clear();
        QVERIFY(!::kDopPointDisplacement(glm::vec3(1, 0, 0), AnimPose(), shape, displacement));
        // Without fourteen extents there is no shape.
        shape.kdopDistances.resize(6);
        QVERIFY(!::kDopPointDisplacement(glm::vec3(1.1f, 0, 0), AnimPose(), shape, displacement));
    }

    void facingFromHeadRotation_data() {
        QTest::addColumn<glm::quat>("head");
        QTest::addColumn<glm::vec3>("facing");
        QTest::newRow("level") << glm::quat(1, 0, 0, 0) << glm::vec3(0, 0, 1);
        QTest::newRow("turned") << glm::angleAxis(1.0f, glm::vec3(0, 1, 0))
                                << glm::vec3(std::sin(1.0f), 0, std::cos(1.0f));
        QTest::newRow("pitched 60 down") << glm::angleAxis(glm::radians(60.0f), glm::vec3(1, 0, 0))
                                         << glm::vec3(0, 0, 1);
        QTest::newRow("pitched 60 up") << glm::angleAxis(glm::radians(-60.0f), glm::vec3(1, 0, 0))
                                       << glm::vec3(0, 0, 1);
        QTest::newRow("pitched 30 down") << glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0))
                                         << glm::vec3(0, 0, 1);
    }
    void facingFromHeadRotation() {
        QFETCH(glm::quat, head);
        QFETCH(glm::vec3, facing);
        const glm::quat result = ::facingFromHeadRotation(head, glm::vec3(0, 1, 0));
        QVERIFY(close(result * glm::vec3(0, 0, 1), facing, 1e-5f));
        QVERIFY(close(result * glm::vec3(0, 1, 0), glm::vec3(0, 1, 0), 1e-5f));
    }
};

ZORB_TEST_MAIN(AnimUtilTests)
#include "AnimUtilTests.moc"
