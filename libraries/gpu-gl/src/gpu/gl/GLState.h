#pragma once

// A render state as the few prepared commands that move GL away from the defaults, the commands
// that put each field group back, and the readback of what GL holds now.

#include <array>
#include <memory>
#include <vector>

#include "gpu/State.h"

namespace gpu {
namespace gl {

class GLBackend;

class GLState : public GPUObject {
public:
    struct Command {
        virtual void run(GLBackend& backend) const = 0;
        virtual ~Command() = default;
    };
    using CommandPointer = std::shared_ptr<Command>;
    using Commands = std::vector<CommandPointer>;

    // Built once per state, then attached to it.
    static GLState* sync(const State& state);
    // Entry i puts field group i back to its default.
    static const std::array<CommandPointer, State::NUM_FIELDS>& defaultStateCommands();

    Commands _commands;
    State::Signature _signature;
};

// GL enumerants to the state's own enumerations; each the inverse of the table the setters use.
int32_t comparisonFromGL(uint32_t function);
int32_t stencilOpFromGL(uint32_t operation);
int32_t blendArgFromGL(uint32_t argument);
int32_t blendOpFromGL(uint32_t operation);
uint32_t comparisonToGL(int32_t function);
uint32_t stencilOpToGL(int32_t operation);
uint32_t blendArgToGL(int32_t argument);
uint32_t blendOpToGL(int32_t operation);

// Reads the current context's fixed-function state; changes no GL state.
void getCurrentGLState(State::Data& state);

} // namespace gl
} // namespace gpu
