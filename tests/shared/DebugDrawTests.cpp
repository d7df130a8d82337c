#include <atomic>
#include <thread>

#include "DebugDraw.h"
#include "GlobalInstance.h"
#include "TestHome.h"

namespace {
bool near(const glm::vec3& a, const glm::vec3& b) {
    return glm::length(a - b) < 1e-5f;
}
} // namespace

class DebugDrawTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void instanceIsProcessWide();
    void markersReplaceAndRemove();
    void drawRaysPlacesLines();
    void defaultSizeFromScriptCall();
    void clearKeepsMarkers();
    void takeRaysLosesNothing();
    void avatarPose();
};

void DebugDrawTests::instanceIsProcessWide() {
    DebugDraw& first = DebugDraw::instance();
    QCOMPARE(&DebugDraw::instance(), &first);
    QCOMPARE(addressFromVariant(qApp->property("com.corvalen.DebugDraw")), static_cast<void*>(&first));
}

void DebugDrawTests::markersReplaceAndRemove() {
    DebugDraw draw;
    draw.addMarker("b", glm::quat(), glm::vec3(1.0f), glm::vec4(1.0f), 2.0f);
    draw.addMarker("a", glm::quat(), glm::vec3(2.0f), glm::vec4(1.0f), 3.0f);
    draw.addMarker("b", glm::quat(), glm::vec3(5.0f), glm::vec4(0.5f), 4.0f);
    draw.removeMarker("absent");
    auto markers = draw.getMarkerMap();
    QCOMPARE(markers.keys(), QStringList({"a", "b"}));
    QCOMPARE(markers["b"].position, glm::vec3(5.0f));
    QCOMPARE(markers["b"].color, glm::vec4(0.5f));
    QCOMPARE(markers["b"].size, 4.0f);
    draw.removeMarker("b");
    QCOMPARE(draw.getMarkerMap().keys(), QStringList({"a"}));

    // The avatar's markers are a separate set.
    QVERIFY(draw.getMyAvatarMarkerMap().isEmpty());
    draw.addMyAvatarMarker("a", glm::quat(), glm::vec3(0.0f), glm::vec4(1.0f));
    draw.removeMyAvatarMarker("a");
    QVERIFY(draw.getMyAvatarMarkerMap().isEmpty());
    QCOMPARE(draw.getMarkerMap().size(), 1);
}

void DebugDrawTests::drawRaysPlacesLines() {
    DebugDraw draw;
    const glm::quat quarterTurn = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    draw.drawRays({}, glm::vec4(1.0f), glm::vec3(3.0f), quarterTurn);
    QVERIFY(draw.getRays().isEmpty());

    draw.drawRay(glm::vec3(0.0f), glm::vec3(1.0f), glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    draw.drawRays({{glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(2.0f, 0.0f, 0.0f)}}, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f),
                  glm::vec3(0.0f, 1.0f, 0.0f), quarterTurn);
    draw.drawRays({{glm::vec3(1.0f), glm::vec3(2.0f)}}, glm::vec4(1.0f));
    const auto rays = draw.getRays();
    QCOMPARE(rays.size(), 3);
    QCOMPARE(rays[0].end, glm::vec3(1.0f));
    QVERIFY(near(rays[1].start, glm::vec3(0.0f, 1.0f, -1.0f)));
    QVERIFY(near(rays[1].end, glm::vec3(0.0f, 1.0f, -2.0f)));
    QCOMPARE(rays[1].color, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    QCOMPARE(rays[2].start, glm::vec3(1.0f));
    QCOMPARE(rays[2].end, glm::vec3(2.0f));
}

void DebugDrawTests::defaultSizeFromScriptCall() {
    DebugDraw draw;
    QVERIFY(QMetaObject::invokeMethod(&draw, "addMarker", Q_ARG(QString, "k"), Q_ARG(glm::quat, glm::quat()),
                                      Q_ARG(glm::vec3, glm::vec3(1.0f)), Q_ARG(glm::vec4, glm::vec4(1.0f))));
    QCOMPARE(draw.getMarkerMap().value("k").size, 1.0f);
}

void DebugDrawTests::clearKeepsMarkers() {
    DebugDraw draw;
    draw.addMarker("m", glm::quat(), glm::vec3(0.0f), glm::vec4(1.0f));
    draw.drawRay(glm::vec3(0.0f), glm::vec3(1.0f), glm::vec4(1.0f));
    draw.clearRays();
    QVERIFY(draw.getRays().isEmpty());
    QCOMPARE(draw.getMarkerMap().size(), 1);

    draw.drawRay(glm::vec3(0.0f), glm::vec3(1.0f), glm::vec4(1.0f));
    QCOMPARE(draw.takeRays().size(), 1);
    QVERIFY(draw.getRays().isEmpty());
    QCOMPARE(draw.getMarkerMap().size(), 1);
}

// A frame's reader and a writer on another thread: every ray is read exactly once.
void DebugDrawTests::takeRaysLosesNothing() {
    DebugDraw draw;
    const int total = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < total; ++i) {
            draw.drawRay(glm::vec3(float(i)), glm::vec3(0.0f), glm::vec4(1.0f));
        }
        done = true;
    });
    QVector<bool> seen(total, false);
    int read = 0;
    bool finished = false;
    while (!finished) {
        finished = done.load();
        for (const auto& ray : draw.takeRays()) {
            const int index = int(ray.start.x);
            QVERIFY(!seen[index]);
            seen[index] = true;
            ++read;
        }
    }
    writer.join();
    QCOMPARE(read, total);
}

void DebugDrawTests::avatarPose() {
    DebugDraw draw;
    QCOMPARE(draw.getMyAvatarPos(), glm::vec3(0.0f));
    QCOMPARE(draw.getMyAvatarRot(), glm::quat());
    const glm::quat turn = glm::angleAxis(1.0f, glm::vec3(0.0f, 0.0f, 1.0f));
    draw.updateMyAvatarPos(glm::vec3(1.0f, 2.0f, 3.0f));
    draw.updateMyAvatarRot(turn);
    QCOMPARE(draw.getMyAvatarPos(), glm::vec3(1.0f, 2.0f, 3.0f));
    QCOMPARE(draw.getMyAvatarRot(), turn);
}

ZORB_TEST_MAIN(DebugDrawTests)
#include "DebugDrawTests.moc"
