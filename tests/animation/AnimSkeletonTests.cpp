#include <glm/gtc/matrix_transform.hpp>

#include "AnimSkeleton.h"
#include "AnimTestFixtures.h"
#include "TestHome.h"

using namespace animtest;

class AnimSkeletonTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void composeAndInverseMatchNumpy() {
        PoseGenerator gen(101);
        // A uniformly scaled parent makes no shear, so the product is a pose again.
        const AnimPoseVec parents = gen.poses(60, true);
        const AnimPoseVec children = gen.poses(60);
        const QJsonArray products =
            oracle({{"op", "compose"}, {"a", toJson(parents)}, {"b", toJson(children)}}).toArray();
        const QJsonArray inverses = oracle({{"op", "inverse"}, {"a", toJson(parents)}}).toArray();
        QCOMPARE(products.size(), 60);
        for (int i = 0; i < 60; ++i) {
            const AnimPose product = parents[i] * children[i];
            QVERIFY2(close(product.toMatrix(), mat4FromJson(products[i].toArray()), 2e-5f),
                     qPrintable(QString::number(i)));
            QVERIFY(std::fabs(glm::length(product.rot()) - 1.0f) < 1e-6f);
            QVERIFY2(close(parents[i].inverse().toMatrix(), mat4FromJson(inverses[i].toArray()), 2e-5f),
                     qPrintable(QString::number(i)));
            QVERIFY(close(parents[i] * parents[i].inverse(), AnimPose(), 2e-6f));
        }
    }

    void negativeDeterminant() {
        PoseGenerator gen(5);
        QJsonArray matrices;
        std::vector<glm::mat4> inputs;
        for (int i = 0; i < 10; ++i) {
            glm::vec3 scale = gen.vector(0.5f, 2.0f);
            scale[i % 3] = -scale[i % 3]; // one mirrored axis
            const glm::mat4 m = glm::translate(glm::mat4(1.0f), gen.vector(-1, 1)) * glm::mat4_cast(gen.rotation()) *
                                glm::scale(glm::mat4(1.0f), scale);
            inputs.push_back(m);
            QJsonArray rows;
            for (int r = 0; r < 3; ++r) {
                rows.append(QJsonArray{m[0][r], m[1][r], m[2][r]});
            }
            matrices.append(rows);
        }
        const QJsonArray expected = oracle({{"op", "polar"}, {"m", matrices}}).toArray();
        for (int i = 0; i < 10; ++i) {
            const AnimPose pose(inputs[i]);
            const QJsonObject e = expected[i].toObject();
            QVERIFY(pose.scale().x < 0 && pose.scale().y < 0 && pose.scale().z < 0);
            const QJsonArray s = e["scale"].toArray();
            QVERIFY(close(pose.scale(), glm::vec3(s[0].toDouble(), s[1].toDouble(), s[2].toDouble()), 1e-5f));
            const glm::mat3 rotation(glm::mat3_cast(pose.rot()));
            const glm::mat3 polar(mat4FromJson(e["rotation"].toArray()));
            for (int c = 0; c < 3; ++c) {
                QVERIFY2(close(rotation[c], polar[c], 1e-5f), qPrintable(QString::number(i)));
            }
            QVERIFY(glm::determinant(rotation) > 0.0f);
            QVERIFY(close(pose.toMatrix(), inputs[i], 1e-5f));
        }
    }

    void mirror() {
        const AnimSkeleton skeleton(humanoidModel());
        const int leftHand = skeleton.nameToJointIndex("LeftHand");
        const int rightHand = skeleton.nameToJointIndex("RightHand");
        const int spine = skeleton.nameToJointIndex("Spine");
        QCOMPARE(skeleton.getMirrorJointIndex(leftHand), rightHand);
        QCOMPARE(skeleton.getMirrorJointIndex(rightHand), leftHand);
        QCOMPARE(skeleton.getMirrorJointIndex(spine), spine);

        PoseGenerator gen(9);
        AnimPoseVec absolute = gen.poses(skeleton.getNumJoints());
        const AnimPoseVec before = absolute;
        skeleton.mirrorAbsolutePoses(absolute);
        QVERIFY(close(absolute[rightHand], before[leftHand].mirror(), 0.0f));
        QVERIFY(close(absolute[leftHand], before[rightHand].mirror(), 0.0f));
        QVERIFY(close(absolute[spine], before[spine].mirror(), 0.0f));

        // Joints outside the mirror rules keep their relative poses exactly.
        AnimPoseVec relative = gen.poses(skeleton.getNumJoints(), true);
        const AnimPoseVec relativeBefore = relative;
        skeleton.mirrorRelativePoses(relative);
        for (const char* name : {"HeadTop_End", "LeftEye", "RightEye"}) {
            const int i = skeleton.nameToJointIndex(name);
            QVERIFY2(close(relative[i], relativeBefore[i], 0.0f), name);
        }
        QVERIFY(!close(relative[leftHand], relativeBefore[leftHand], 1e-3f));

        // A one-sided joint maps to itself.
        zbm::Model model = humanoidModel();
        model.joints[rightHand].name = "RightPalm";
        const AnimSkeleton oneSided(model);
        QCOMPARE(oneSided.getMirrorJointIndex(leftHand), leftHand);
    }

    void duplicateNames_data() {
        QTest::addColumn<bool>("firstIsSkeleton");
        QTest::addColumn<bool>("secondIsSkeleton");
        QTest::addColumn<int>("expected");
        QTest::newRow("later skeleton joint wins over a plain one") << false << true << 2;
        QTest::newRow("first wins among skeleton joints") << true << true << 1;
        QTest::newRow("first wins among plain joints") << false << false << 1;
        QTest::newRow("plain joint never displaces a skeleton joint") << true << false << 1;
    }
    void duplicateNames() {
        QFETCH(bool, firstIsSkeleton);
        QFETCH(bool, secondIsSkeleton);
        QFETCH(int, expected);
        zbm::Model model;
        model.joints.resize(3);
        model.joints[0].name = "Root";
        model.joints[1].name = model.joints[2].name = "Twin";
        model.joints[1].parentIndex = model.joints[2].parentIndex = 0;
        model.joints[1].isSkeletonJoint = firstIsSkeleton;
        model.joints[2].isSkeletonJoint = secondIsSkeleton;
        QCOMPARE(AnimSkeleton(model).nameToJointIndex("Twin"), expected);
    }

    void rotationOffsetKeepsDescendants() {
        zbm::Model model = humanoidModel();
        const int arm = jointIndex("LeftArm");
        const AnimSkeleton plain(model);
        model.jointRotationOffsets[arm] = glm::angleAxis(0.7f, glm::vec3(0, 0, 1));
        zbm::Mesh mesh;
        zbm::Cluster cluster;
        cluster.jointIndex = arm;
        cluster.inverseBindMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
        mesh.clusters.push_back(cluster);
        model.meshes.push_back(mesh);
        const AnimSkeleton offset(model);

        QVERIFY(!close(offset.getRelativeDefaultPose(arm), plain.getRelativeDefaultPose(arm), 1e-3f));
        QVERIFY(sameRotation(offset.getAbsoluteDefaultPose(arm).rot(),
                             plain.getAbsoluteDefaultPose(arm).rot() * glm::angleAxis(0.7f, glm::vec3(0, 0, 1)),
                             1e-6f));
        for (int child : offset.getChildrenOfJoint(arm)) {
            QVERIFY(close(offset.getAbsoluteDefaultPose(child), plain.getAbsoluteDefaultPose(child), 1e-5f));
            QVERIFY(!close(offset.getRelativeDefaultPose(child), plain.getRelativeDefaultPose(child), 1e-3f) ||
                    child != jointIndex("LeftForeArm"));
        }
        const glm::mat4 expectedBind =
            glm::mat4_cast(glm::inverse(glm::angleAxis(0.7f, glm::vec3(0, 0, 1)))) * cluster.inverseBindMatrix;
        QVERIFY(close(offset.getClusterBind(0, 0).inverseBindMatrix, expectedBind, 1e-6f));
        QVERIFY(close(offset.getClusterBind(0, 0).inverseBindTransform.getMatrix(), expectedBind, 1e-5f));
    }

    void absolutePoseAndConversions() {
        const AnimSkeleton skeleton(humanoidModel());
        const AnimPoseVec& relative = skeleton.getRelativeDefaultPoses();
        QVERIFY(close(skeleton.getAbsolutePose(-1, relative), AnimPose(), 0.0f));
        QVERIFY(close(skeleton.getAbsolutePose(skeleton.getNumJoints(), relative), AnimPose(), 0.0f));
        const int hand = jointIndex("LeftHandIndex1");
        QVERIFY(close(skeleton.getAbsolutePose(hand, relative), skeleton.getAbsoluteDefaultPose(hand), 1e-6f));
        QVERIFY(close(skeleton.getAbsoluteDefaultPose(hand).trans(), glm::vec3(0.73f, 1.4f, 0.02f), 1e-5f));

        PoseGenerator gen(4);
        AnimPoseVec poses = gen.poses(skeleton.getNumJoints(), true);
        const AnimPoseVec original = poses;
        skeleton.convertRelativePosesToAbsolute(poses);
        QVERIFY(close(poses[hand], skeleton.getAbsolutePose(hand, original), 1e-5f));
        skeleton.convertAbsolutePosesToRelative(poses);
        for (size_t i = 0; i < poses.size(); ++i) {
            QVERIFY(close(poses[i], original[i], 2e-5f));
        }
        // A shorter vector converts only what it holds.
        AnimPoseVec shortPoses(original.begin(), original.begin() + 3);
        skeleton.convertRelativePosesToAbsolute(shortPoses);
        QCOMPARE((int)shortPoses.size(), 3);

        std::vector<glm::quat> rotations;
        for (const AnimPose& p : original) {
            rotations.push_back(p.rot());
        }
        skeleton.convertRelativeRotationsToAbsolute(rotations);
        QVERIFY(sameRotation(rotations[hand], skeleton.getAbsolutePose(hand, original).rot(), 1e-5f));
        skeleton.convertAbsoluteRotationsToRelative(rotations);
        QVERIFY(sameRotation(rotations[hand], original[hand].rot(), 1e-5f));
    }

    void hierarchyQueries() {
        const AnimSkeleton skeleton(humanoidModel());
        QCOMPARE(skeleton.getChainDepth(0), 1);
        QCOMPARE(skeleton.getChainDepth(-1), 0);
        QCOMPARE(skeleton.getChainDepth(jointIndex("LeftHand")), 8);
        QVERIFY(skeleton.getChildrenOfJoint(-1).empty());
        const std::vector<int> expected = {jointIndex("LeftForeArm"), jointIndex("LeftHand"),
                                           jointIndex("LeftHandIndex1")};
        QCOMPARE(skeleton.getChildrenOfJoint(jointIndex("LeftArm")), expected);

        QTest::ignoreMessage(QtWarningMsg, "AnimSkeleton::lookUpJointIndices(): could not find bone with name Tail");
        const std::vector<int> found = skeleton.lookUpJointIndices({"Hips", "Tail"});
        QCOMPARE(found, (std::vector<int>{0, -1}));
    }

    void refusesParentsThatDoNotComeFirst_data() {
        QTest::addColumn<int>("badParent");
        QTest::newRow("itself") << 1;
        QTest::newRow("a later joint") << 2;
        QTest::newRow("beyond the joints") << 99;
        QTest::newRow("below -1") << -5;
    }
    void refusesParentsThatDoNotComeFirst() {
        QFETCH(int, badParent);
        zbm::Model model;
        model.joints.resize(3);
        model.joints[1].parentIndex = badParent;
        model.joints[2].parentIndex = 0;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not come before it"));
        const AnimSkeleton skeleton(model);
        QCOMPARE(skeleton.getNumJoints(), 0);
        QVERIFY(skeleton.getRelativeDefaultPoses().empty());
        AnimPoseVec poses(3);
        skeleton.convertRelativePosesToAbsolute(poses);
        skeleton.mirrorRelativePoses(poses);
        QVERIFY(close(skeleton.getAbsolutePose(1, poses), AnimPose(), 0.0f));
    }
};

ZORB_TEST_MAIN(AnimSkeletonTests)
#include "AnimSkeletonTests.moc"
