// The debug overlays drawn by the GL backends under an orthographic camera of one unit per pixel:
// item boxes where their records put them and in their own colours, status icons around the box
// centre, selection lists in their colours, a box outline in its colour, and spatial-tree cells in
// the scene tree's own frame.

#include "gl/Config.h"

#include <QtTest/QtTest>

#include <glm/gtc/matrix_transform.hpp>

#include "GLPixels.h"
#include "TestHome.h"
#include "TestPayload.h"
#include "ViewFrustum.h"
#include "gpu/Batch.h"
#include "gpu/Texture.h"
#include "render/DebugDraw.h"
#include "render/Scene.h"

using namespace render;
using zorb::test::GLPixelContext;
using zorb::test::TestPayload;

namespace {

constexpr int SIZE = 256;
constexpr uint32_t VIEW_PROJECTION_SLOT = 2;

const QRgb BLACK = qRgba(0, 0, 0, 255);
const QRgb RED = qRgba(255, 0, 0, 255);
const QRgb GREEN = qRgba(0, 255, 0, 255);
const QRgb BLUE = qRgba(0, 0, 255, 255);
const QRgb CYAN = qRgba(0, 255, 255, 255);
const QRgb YELLOW = qRgba(255, 255, 0, 255);

// Boxes in whole pixels plus a half, so their edges run through pixel centres.
AABox box(float x, float y, float width, float height) {
    return AABox(glm::vec3(x + 0.5f, y + 0.5f, 0.0f), glm::vec3(width, height, 1.0f));
}

struct OverlayFixture {
    GLPixelContext gpu;
    std::shared_ptr<Scene> scene;
    RenderArgs args;
    RenderContextPointer context = std::make_shared<RenderContext>();
    gpu::FramebufferPointer target = gpu::Framebuffer::create("overlay");
    QByteArray pixels;

    explicit OverlayFixture(const glm::vec3& treeOrigin = glm::vec3(-16384.0f), float treeSize = 32768.0f)
        : scene(std::make_shared<Scene>(treeOrigin, treeSize)), args(gpu.context) {
        args._viewport = glm::ivec4(0, 0, SIZE, SIZE);
        context->args = &args;
        context->_scene = scene;
        target->setRenderBuffer(0, gpu::Texture::createRenderBuffer(gpu::Element::COLOR_RGBA_32, SIZE, SIZE, 1,
                                                                    gpu::Sampler(gpu::Sampler::FILTER_MIN_MAG_POINT)));
    }

    ItemID add(const AABox& bound) {
        const auto id = scene->allocateID();
        Transaction transaction;
        transaction.resetItem(id, std::make_shared<TestPayload>(1, bound));
        scene->enqueueTransaction(transaction);
        scene->enqueueFrame();
        scene->processTransactionQueue();
        return id;
    }

    // One frame: the camera saved in the slot the jobs restore, then the job, then read back.
    template <class Model, class Input>
    void draw(Model& job, const Input& input, const QString& name) {
        job.getConfiguration()->setEnabled(true);
        job.applyConfiguration();
        job.editInput().template edit<Input>() = input;
        gpu.context->beginFrame();
        gpu::recordFrameBatch("camera", *gpu.context, [&](gpu::Batch& batch) {
            batch.setFramebuffer(target);
            batch.setViewportTransform(args._viewport);
            batch.clearColorFramebuffer(gpu::Framebuffer::BUFFER_COLOR0, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
            batch.setProjectionTransform(glm::ortho(0.0f, float(SIZE), 0.0f, float(SIZE), -100.0f, 100.0f));
            batch.setViewTransform(Transform());
            batch.saveViewProjectionTransform(VIEW_PROJECTION_SLOT);
        });
        job.run(context);
        gpu.context->executeFrame(gpu.context->endFrame());
        pixels = gpu.read(target);
        zorb::test::savePng(pixels, SIZE, SIZE, QString("render-%1.png").arg(name));
    }

    QRgb at(int x, int y) const {
        const auto* texel = reinterpret_cast<const uint8_t*>(pixels.constData()) + (y * SIZE + x) * 4;
        return qRgba(texel[0], texel[1], texel[2], texel[3]);
    }
};

template <class T, class... A>
std::shared_ptr<typename T::JobModel> makeJob(A&&... args) {
    return T::JobModel::create("job", task::Varying(typename T::Input()), std::forward<A>(args)...);
}

} // namespace

class DebugDrawPixelTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!GLTestTarget::available()) {
            QSKIP("No OpenGL 4.1 context can be made here");
        }
        QVERIFY(_target.open(8));
    }
    void init() { GLTestTarget::clearErrors(); }
    void cleanup() { QCOMPARE(glGetError(), GLenum(GL_NO_ERROR)); }

    // The id comes first in each record: boxes land at their corners, each in its own wheel colour.
    void boundsAtTheirCorners() {
        OverlayFixture fixture;
        auto job = makeJob<DrawBounds>(VIEW_PROJECTION_SLOT);
        fixture.draw(*job, ItemBounds{ItemBound(7, box(20, 30, 40, 20)), ItemBound(8, box(150, 160, 30, 30))},
                     "bounds");
        // First item red on all four edges, hollow inside.
        QCOMPARE(fixture.at(40, 30), RED);
        QCOMPARE(fixture.at(40, 50), RED);
        QCOMPARE(fixture.at(20, 40), RED);
        QCOMPARE(fixture.at(60, 40), RED);
        QCOMPARE(fixture.at(40, 40), BLACK);
        // Second of two: half way round the wheel.
        QCOMPARE(fixture.at(165, 160), CYAN);
        QCOMPARE(fixture.at(180, 175), CYAN);
        QCOMPARE(fixture.at(165, 175), BLACK);
        QCOMPARE(fixture.at(10, 10), BLACK);
    }

    // Eight icon cells of 36 pixels in a 4 x 2 grid around the projected box centre, sized by each
    // value's scale and coloured by its hue; free slots draw nothing. The box has its own colour.
    void statusIconsAroundTheCentre() {
        OverlayFixture fixture;
        const AABox bound = box(108, 108, 40, 40);
        const auto id = fixture.add(bound);
        auto payload = std::static_pointer_cast<TestPayload>(fixture.scene->getItem(id).getPayload());
        payload->addStatusGetter([] { return Item::Status::Value(1.0f, 120.0f, 0); });
        payload->addStatusGetter([] { return Item::Status::Value(0.5f, 240.0f, 1); });
        // A white atlas: icons show their hue alone.
        const auto atlas = gpu::Texture::createRenderBuffer(gpu::Element::COLOR_RGBA_32, 64, 64, 1,
                                                            gpu::Sampler(gpu::Sampler::FILTER_MIN_MAG_POINT));
        const QByteArray white(64 * 64 * 4, char(0xFF));
        glBindTexture(GL_TEXTURE_2D, fixture.gpu.backend->getTextureID(atlas));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, white.constData());
        glBindTexture(GL_TEXTURE_2D, 0);

        auto job = makeJob<DrawStatus>(VIEW_PROJECTION_SLOT, atlas);
        auto* config = static_cast<DrawStatusConfig*>(job->getConfiguration().get());
        config->setShowDisplay(true);
        config->setShowNetwork(true);
        fixture.draw(*job, ItemBounds{ItemBound(id, bound)}, "status");
        // The centre is at (128.5, 128.5): icon 0 spans x 52-88, y 90-126 at full scale.
        QCOMPARE(fixture.at(70, 108), GREEN);
        QCOMPARE(fixture.at(86, 124), GREEN);
        // Icon 1 at half scale: x 90-108, y 90-108.
        QCOMPARE(fixture.at(98, 98), BLUE);
        QCOMPARE(fixture.at(112, 112), BLACK);
        // Free slots: icon 2's cell and the upper row stay empty.
        QCOMPARE(fixture.at(140, 100), BLACK);
        QCOMPARE(fixture.at(70, 140), BLACK);
        // The box, outlined in the first wheel colour.
        QCOMPARE(fixture.at(128, 148), RED);
        QCOMPARE(fixture.at(148, 128), RED);
    }

    // Each list its own colour: inside items green, inside small items cyan, partial items red,
    // partial small items yellow.
    void selectionListColours() {
        OverlayFixture fixture;
        ItemSpatialTree::ItemSelection selection;
        selection.insideItems = {fixture.add(box(10, 10, 40, 40))};
        selection.insideSubcellItems = {fixture.add(box(70, 10, 40, 40))};
        selection.partialItems = {fixture.add(box(10, 70, 40, 40))};
        selection.partialSubcellItems = {fixture.add(box(70, 70, 40, 40))};
        auto job = makeJob<DrawItemSelection>(VIEW_PROJECTION_SLOT);
        fixture.draw(*job, selection, "selection");
        QCOMPARE(fixture.at(30, 10), GREEN);
        QCOMPARE(fixture.at(90, 10), CYAN);
        QCOMPARE(fixture.at(30, 70), RED);
        QCOMPARE(fixture.at(90, 70), YELLOW);
        QCOMPARE(fixture.at(30, 30), BLACK);
    }

    // A box outline in the job's colour through the view's own frustum; frozen, the outline stays
    // where it was while the input moves.
    void boxOutlineInItsColour() {
        OverlayFixture fixture;
        ViewFrustum view;
        view.setProjection(glm::ortho(0.0f, float(SIZE), 0.0f, float(SIZE), -100.0f, 100.0f));
        view.calculate();
        fixture.args.pushViewFrustum(view);
        auto job = makeJob<DrawAABox>(glm::vec3(1.0f, 0.0f, 1.0f));
        fixture.draw(*job, box(20, 30, 40, 20), "box");
        const QRgb magenta = qRgba(255, 0, 255, 255);
        QCOMPARE(fixture.at(40, 30), magenta);
        QCOMPARE(fixture.at(60, 40), magenta);
        QCOMPARE(fixture.at(40, 40), BLACK);

        job->getConfiguration()->setProperty("isFrozen", true);
        fixture.draw(*job, box(100, 100, 40, 20), "box-frozen");
        QCOMPARE(fixture.at(40, 30), magenta);
        QCOMPARE(fixture.at(120, 100), BLACK);
    }

    // Cells are placed in the frame the scene gave its tree, not a built-in one.
    void cellsInTheTreeFrame() {
        const glm::vec3 origin(0.5f, 0.5f, -64.0f);
        const float size = 128.0f;
        OverlayFixture fixture(origin, size);
        fixture.add(AABox(glm::vec3(20.0f, 20.0f, 0.0f), 2.0f));
        fixture.add(AABox(glm::vec3(100.0f, 40.0f, 0.0f), 2.0f));
        ItemSpatialTree::ItemSelection selection;
        for (size_t i = 0; i < fixture.scene->getSpatialTree().getCells().size(); ++i) {
            selection.insideCells.push_back(int32_t(i));
        }
        auto job = makeJob<DrawSceneOctree>(VIEW_PROJECTION_SLOT);
        static_cast<DrawSceneOctreeConfig*>(job->getConfiguration().get())->setShowVisibleCells(true);
        fixture.draw(*job, selection, "cells");

        const auto& cells = job->get().getCells();
        QCOMPARE(int(cells.size()), 2);
        for (const auto& cell : cells) {
            QVERIFY(cell.w > 1);
            const float edge = size / float(1 << cell.w);
            const glm::vec2 corner = glm::vec2(origin) + glm::vec2(cell.x, cell.y) * edge;
            const int left = int(corner.x);
            const int bottom = int(corner.y);
            const int middle = int(edge / 2);
            QVERIFY2(left + int(edge) < SIZE && bottom + int(edge) < SIZE, "the cell fits the view");
            // Lit on its four edges, dark inside.
            QVERIFY(fixture.at(left + middle, bottom) != BLACK);
            QVERIFY(fixture.at(left + middle, bottom + int(edge)) != BLACK);
            QVERIFY(fixture.at(left, bottom + middle) != BLACK);
            QVERIFY(fixture.at(left + int(edge), bottom + middle) != BLACK);
            QCOMPARE(fixture.at(left + middle, bottom + middle), BLACK);
        }
    }

private:
    GLTestTarget _target;
};

ZORB_TEST_GUI_MAIN(DebugDrawPixelTests)
#include "DebugDrawPixelTests.moc"
