// State translation into commands, the default commands, and the state readback.

#include "GLState.h"

#include <glm/vec2.hpp>

#include "gl/Config.h"

#include "GLBackend.h"

namespace gpu {
namespace gl {

namespace {

const GLenum COMPARISON_TO_GL[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const GLenum STENCIL_OP_TO_GL[] = {GL_KEEP,      GL_ZERO,   GL_REPLACE, GL_INCR_WRAP,
                                   GL_DECR_WRAP, GL_INVERT, GL_INCR,    GL_DECR};
const GLenum BLEND_ARG_TO_GL[] = {GL_ZERO,
                                  GL_ONE,
                                  GL_SRC_COLOR,
                                  GL_ONE_MINUS_SRC_COLOR,
                                  GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_DST_ALPHA,
                                  GL_ONE_MINUS_DST_ALPHA,
                                  GL_DST_COLOR,
                                  GL_ONE_MINUS_DST_COLOR,
                                  GL_SRC_ALPHA_SATURATE,
                                  GL_CONSTANT_COLOR,
                                  GL_ONE_MINUS_CONSTANT_COLOR,
                                  GL_CONSTANT_ALPHA,
                                  GL_ONE_MINUS_CONSTANT_ALPHA};
const GLenum BLEND_OP_TO_GL[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};

template <size_t N>
int32_t reverse(const GLenum (&table)[N], uint32_t value, int32_t otherwise) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == value) {
            return int32_t(i);
        }
    }
    return otherwise;
}

template <size_t N>
uint32_t forward(const GLenum (&table)[N], int32_t value, size_t otherwise) {
    return table[value >= 0 && size_t(value) < N ? size_t(value) : otherwise];
}

template <typename T>
struct Command1 : public GLState::Command {
    using Operation = void (GLBackend::*)(T);
    Command1(Operation operation, T value) : _operation(operation), _value(value) {}
    void run(GLBackend& backend) const override { (backend.*_operation)(_value); }
    Operation _operation;
    T _value;
};

struct StencilCommand : public GLState::Command {
    StencilCommand(const State::StencilActivation& activation, const State::StencilTest& front,
                   const State::StencilTest& back)
        : _activation(activation), _front(front), _back(back) {}
    void run(GLBackend& backend) const override { backend.do_setStateStencil(_activation, _front, _back); }
    State::StencilActivation _activation;
    State::StencilTest _front;
    State::StencilTest _back;
};

template <typename T>
GLState::CommandPointer command(void (GLBackend::*operation)(T), T value) {
    return std::make_shared<Command1<T>>(operation, value);
}

// The command of one field group, from the state's values; the depth bias and the stencil groups
// share one command each.
GLState::CommandPointer fieldCommand(int field, const State::Data& values) {
    switch (field) {
    case State::FILL_MODE:
        return command(&GLBackend::do_setStateFillMode, values.fillMode);
    case State::CULL_MODE:
        return command(&GLBackend::do_setStateCullMode, values.cullMode);
    case State::FRONT_FACE_CLOCKWISE:
        return command(&GLBackend::do_setStateFrontFaceClockwise, values.frontFaceClockwise);
    case State::DEPTH_CLIP_ENABLE:
        return command(&GLBackend::do_setStateDepthClampEnable, values.depthClipEnable);
    case State::SCISSOR_ENABLE:
        return command(&GLBackend::do_setStateScissorEnable, values.scissorEnable);
    case State::MULTISAMPLE_ENABLE:
        return command(&GLBackend::do_setStateMultisampleEnable, values.multisampleEnable);
    case State::ANTIALISED_LINE_ENABLE:
        return command(&GLBackend::do_setStateAntialiasedLineEnable, values.antialisedLineEnable);
    case State::DEPTH_BIAS:
    case State::DEPTH_BIAS_SLOPE_SCALE:
        return command(&GLBackend::do_setStateDepthBias, glm::vec2(values.depthBias, values.depthBiasSlopeScale));
    case State::DEPTH_TEST:
        return command(&GLBackend::do_setStateDepthTest, values.depthTest);
    case State::STENCIL_ACTIVATION:
    case State::STENCIL_TEST_FRONT:
    case State::STENCIL_TEST_BACK:
        return std::make_shared<StencilCommand>(values.stencilActivation, values.stencilTestFront,
                                                values.stencilTestBack);
    case State::SAMPLE_MASK:
        return command(&GLBackend::do_setStateSampleMask, values.sampleMask);
    case State::ALPHA_TO_COVERAGE_ENABLE:
        return command(&GLBackend::do_setStateAlphaToCoverageEnable, values.alphaToCoverageEnable);
    case State::BLEND_FUNCTION:
        return command(&GLBackend::do_setStateBlend, values.blendFunction);
    default:
        return command(&GLBackend::do_setStateColorWriteMask, uint32_t(values.colorWriteMask));
    }
}

bool isEnabled(GLenum capability) {
    return glIsEnabled(capability) == GL_TRUE;
}

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

int32_t comparisonFromGL(uint32_t function) {
    return reverse(COMPARISON_TO_GL, function, ALWAYS);
}
int32_t stencilOpFromGL(uint32_t operation) {
    return reverse(STENCIL_OP_TO_GL, operation, State::STENCIL_OP_KEEP);
}
int32_t blendArgFromGL(uint32_t argument) {
    return reverse(BLEND_ARG_TO_GL, argument, State::ONE);
}
int32_t blendOpFromGL(uint32_t operation) {
    return reverse(BLEND_OP_TO_GL, operation, State::BLEND_OP_ADD);
}
uint32_t comparisonToGL(int32_t function) {
    return forward(COMPARISON_TO_GL, function, ALWAYS);
}
uint32_t stencilOpToGL(int32_t operation) {
    return forward(STENCIL_OP_TO_GL, operation, 0);
}
uint32_t blendArgToGL(int32_t argument) {
    return forward(BLEND_ARG_TO_GL, argument, 1);
}
uint32_t blendOpToGL(int32_t operation) {
    return forward(BLEND_OP_TO_GL, operation, 0);
}

const std::array<GLState::CommandPointer, State::NUM_FIELDS>& GLState::defaultStateCommands() {
    static const auto commands = [] {
        const State::Data defaults;
        std::array<CommandPointer, State::NUM_FIELDS> result;
        for (int field = 0; field < State::NUM_FIELDS; ++field) {
            // The shared groups share their command too.
            if (field == State::DEPTH_BIAS_SLOPE_SCALE || field == State::STENCIL_TEST_FRONT ||
                field == State::STENCIL_TEST_BACK) {
                result[size_t(field)] = result[size_t(field) - 1];
            } else {
                result[size_t(field)] = fieldCommand(field, defaults);
            }
        }
        return result;
    }();
    return commands;
}

GLState* GLState::sync(const State& state) {
    if (auto* existing = dynamic_cast<GLState*>(state.getGPUObject())) {
        return existing;
    }
    auto* object = new GLState();
    state.setGPUObject(object);
    object->_signature = state.getSignature();
    const auto& values = state.getValues();
    bool depthBias = false, stencil = false;
    for (int field = 0; field < State::NUM_FIELDS; ++field) {
        if (!object->_signature.test(size_t(field))) {
            continue;
        }
        if (field == State::DEPTH_BIAS || field == State::DEPTH_BIAS_SLOPE_SCALE) {
            depthBias = true;
        } else if (field >= State::STENCIL_ACTIVATION && field <= State::STENCIL_TEST_BACK) {
            stencil = true;
        } else {
            object->_commands.push_back(fieldCommand(field, values));
        }
    }
    if (depthBias) {
        object->_commands.push_back(fieldCommand(State::DEPTH_BIAS, values));
    }
    if (stencil) {
        object->_commands.push_back(fieldCommand(State::STENCIL_ACTIVATION, values));
    }
    return object;
}

void getCurrentGLState(State::Data& state) {
    // The setter gives the bias as factor and the slope as units: read them back the same way, or a
    // resynchronised cache holds them swapped.
    if (isEnabled(GL_POLYGON_OFFSET_FILL)) {
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &state.depthBias);
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &state.depthBiasSlopeScale);
    }
    GLboolean writeMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writeMask);
    state.depthTest.writeMask = writeMask != GL_FALSE;
    state.depthTest.enabled = isEnabled(GL_DEPTH_TEST);
    state.depthTest.function = comparisonFromGL(uint32_t(integer(GL_DEPTH_FUNC)));

    state.stencilActivation.frontWriteMask = uint8_t(integer(GL_STENCIL_WRITEMASK));
    state.stencilActivation.backWriteMask = uint8_t(integer(GL_STENCIL_BACK_WRITEMASK));
    state.stencilActivation.enabled = isEnabled(GL_STENCIL_TEST);
    auto readStencil = [](State::StencilTest& test, GLenum function, GLenum fail, GLenum depthFail, GLenum pass,
                          GLenum reference, GLenum mask) {
        test.function = comparisonFromGL(uint32_t(integer(function)));
        test.failOp = stencilOpFromGL(uint32_t(integer(fail)));
        test.depthFailOp = stencilOpFromGL(uint32_t(integer(depthFail)));
        test.passOp = stencilOpFromGL(uint32_t(integer(pass)));
        test.reference = uint8_t(integer(reference));
        test.readMask = uint8_t(integer(mask));
    };
    readStencil(state.stencilTestFront, GL_STENCIL_FUNC, GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL,
                GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK);
    readStencil(state.stencilTestBack, GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_FAIL, GL_STENCIL_BACK_PASS_DEPTH_FAIL,
                GL_STENCIL_BACK_PASS_DEPTH_PASS, GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK);

    if (isEnabled(GL_SAMPLE_MASK)) {
        GLint mask = 0;
        glGetIntegeri_v(GL_SAMPLE_MASK_VALUE, 0, &mask);
        state.sampleMask = uint32_t(mask);
    } else {
        state.sampleMask = 0xFFFFFFFF;
    }

    state.blendFunction.enabled = isEnabled(GL_BLEND);
    state.blendFunction.sourceColor = blendArgFromGL(uint32_t(integer(GL_BLEND_SRC_RGB)));
    state.blendFunction.sourceAlpha = blendArgFromGL(uint32_t(integer(GL_BLEND_SRC_ALPHA)));
    state.blendFunction.destColor = blendArgFromGL(uint32_t(integer(GL_BLEND_DST_RGB)));
    state.blendFunction.destAlpha = blendArgFromGL(uint32_t(integer(GL_BLEND_DST_ALPHA)));
    state.blendFunction.opColor = blendOpFromGL(uint32_t(integer(GL_BLEND_EQUATION_RGB)));
    state.blendFunction.opAlpha = blendOpFromGL(uint32_t(integer(GL_BLEND_EQUATION_ALPHA)));

    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    state.fillMode = polygonMode[0] == GL_FILL   ? State::FILL_FACE
                     : polygonMode[0] == GL_LINE ? State::FILL_LINE
                                                 : State::FILL_POINT;
    if (!isEnabled(GL_CULL_FACE)) {
        state.cullMode = State::CULL_NONE;
    } else {
        state.cullMode = integer(GL_CULL_FACE_MODE) == GL_FRONT ? State::CULL_FRONT : State::CULL_BACK;
    }
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    state.colorWriteMask = (mask[0] ? State::WRITE_RED : 0) | (mask[1] ? State::WRITE_GREEN : 0) |
                           (mask[2] ? State::WRITE_BLUE : 0) | (mask[3] ? State::WRITE_ALPHA : 0);
    state.frontFaceClockwise = integer(GL_FRONT_FACE) == GL_CW;
    state.depthClipEnable = isEnabled(GL_DEPTH_CLAMP);
    state.scissorEnable = isEnabled(GL_SCISSOR_TEST);
    state.multisampleEnable = isEnabled(GL_MULTISAMPLE);
    state.antialisedLineEnable = isEnabled(GL_LINE_SMOOTH);
    state.alphaToCoverageEnable = isEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE);
}

} // namespace gl
} // namespace gpu
