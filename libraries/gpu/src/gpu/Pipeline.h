#pragma once

// A program with its render state.

#include "Shader.h"
#include "State.h"

namespace gpu {

class Pipeline : public GPUObjectHolder {
public:
    static PipelinePointer create(const ShaderPointer& program, const StatePointer& state) {
        auto pipeline = std::make_shared<Pipeline>();
        pipeline->_program = program;
        pipeline->_state = state;
        return pipeline;
    }

    const ShaderPointer& getProgram() const { return _program; }
    const StatePointer& getState() const { return _state; }

private:
    ShaderPointer _program;
    StatePointer _state;
};

} // namespace gpu
