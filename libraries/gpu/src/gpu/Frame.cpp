#include "Frame.h"

#include <tuple>

#include "Batch.h"
#include "ProfileRange.h"
#include "TraceCategories.h"

namespace gpu {

Frame::Frame() {
    batches.reserve(16);
}

Frame::~Frame() {
    if (framebuffer && framebufferRecycler) {
        framebufferRecycler(framebuffer);
        framebuffer.reset();
    }
    bufferUpdates.clear();
    snapshotOperators.clear();
    framebufferRecycler = FramebufferRecycler();
    framebuffer.reset();
    batches.clear();
}

void Frame::finish() {
    ProfileRange range(traceRenderGpu(), QStringLiteral("gpu::Frame::finish"), 0xff00ff00);
    for (const auto& batch : batches) {
        batch->finishFrame(bufferUpdates);
    }
}

void Frame::preRender() {
    ProfileRange range(traceRenderGpu(), QStringLiteral("gpu::Frame::preRender"), 0xff00ff00);
    for (const auto& update : bufferUpdates) {
        update.apply();
    }
    bufferUpdates.clear();
}

} // namespace gpu
