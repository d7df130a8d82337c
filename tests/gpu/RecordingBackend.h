#pragma once

// A backend that executes nothing: it logs each command with its cells, uploads buffers by walking
// their dirty runs, answers queries with fixed times and counts what a GL backend would count.

#include <string>
#include <vector>

#include <QtGui/QImage>

#include "gpu/Backend.h"
#include "gpu/Batch.h"
#include "gpu/Buffer.h"
#include "gpu/Query.h"
#include "gpu/Shader.h"
#include "gpu/Texture.h"

namespace zorb::test {

class RecordingBackend : public gpu::Backend, public std::enable_shared_from_this<RecordingBackend> {
public:
    struct Command {
        std::string batch;
        uint32_t id;
        std::vector<uint64_t> cells;
    };
    struct Transfer {
        const gpu::Buffer* buffer;
        gpu::Size offset;
        gpu::Size size;
    };

    const char* getName() const override { return "Recording"; }

    void render(const gpu::Batch& batch) override {
        ++renderedBatches;
        // Upload what the batch's buffers changed, as the GL backend does before drawing.
        for (const auto& buffer : batch._buffers.items()) {
            if (buffer) {
                upload(*buffer);
            }
        }
        const auto& commands = batch.getCommands();
        for (size_t i = 0; i < commands.size(); ++i) {
            Command command{batch.getName(), commands[i], {}};
            const auto range = batch.getParamRange(i);
            for (size_t cell = range.first; cell < range.second; ++cell) {
                command.cells.push_back(batch.getParams()[cell]._size());
            }
            count(batch, command);
            log.push_back(std::move(command));
        }
    }

    void upload(gpu::Buffer& buffer) {
        gpu::Size offset = 0, size = 0, page = 0;
        while (buffer.getNextTransferBlock(offset, size, page)) {
            transfers.push_back({&buffer, offset, size});
        }
    }

    void syncCache() override {}
    void syncProgram(const gpu::ShaderPointer& program) override { syncedPrograms.push_back(program); }
    void recycle() const override { ++recycled; }
    void downloadFramebuffer(const gpu::FramebufferPointer&, const glm::ivec4&, QImage&) override {}
    void setCameraCorrection(const glm::mat4&, bool) override {}
    bool supportedTextureFormat(const gpu::Element&) override { return true; }
    bool isTextureManagementSparseEnabled() const override { return false; }

    std::vector<uint32_t> ids() const {
        std::vector<uint32_t> result;
        for (const auto& command : log) {
            result.push_back(command.id);
        }
        return result;
    }

    std::vector<Command> log;
    std::vector<Transfer> transfers;
    std::vector<gpu::ShaderPointer> syncedPrograms;
    int renderedBatches{0};
    mutable int recycled{0};
    // Query answers, nanoseconds.
    uint64_t gpuTime{2000000};
    uint64_t batchTime{1000000};

private:
    void count(const gpu::Batch& batch, const Command& command) {
        using B = gpu::Batch;
        switch (command.id) {
        case B::COMMAND_draw:
        case B::COMMAND_drawIndexed:
            ++_stats._DSNumAPIDrawcalls;
            ++_stats._DSNumDrawcalls;
            _stats._DSNumTriangles += uint32_t(command.cells[1] / 3);
            break;
        case B::COMMAND_drawInstanced:
        case B::COMMAND_drawIndexedInstanced:
            ++_stats._DSNumAPIDrawcalls;
            _stats._DSNumDrawcalls += uint32_t(command.cells[4]);
            _stats._DSNumTriangles += uint32_t(command.cells[4] * (command.cells[2] / 3));
            break;
        case B::COMMAND_setInputFormat:
            ++_stats._ISNumFormatChanges;
            break;
        case B::COMMAND_setInputBuffer:
            ++_stats._ISNumInputBufferChanges;
            break;
        case B::COMMAND_setResourceBuffer:
            ++_stats._RSNumResourceBufferBounded;
            break;
        case B::COMMAND_setResourceTexture:
            ++_stats._RSNumTextureBounded;
            break;
        case B::COMMAND_setPipeline:
            ++_stats._PSNumSetPipelines;
            break;
        case B::COMMAND_getQuery: {
            const auto& query = batch._queries.get(size_t(command.cells[0]));
            query->triggerReturnHandler(gpuTime, batchTime);
            break;
        }
        default:
            break;
        }
    }
};

} // namespace zorb::test
