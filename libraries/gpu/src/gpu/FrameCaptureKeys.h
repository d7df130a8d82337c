#pragma once

// The keys of a frame capture: a batch's fields and a frame's, as the capture writer and reader
// name them. Commands are written by the names of Batch::COMMAND_NAMES.

namespace gpu::capture {

// Batch
constexpr const char* NAME = "name";
constexpr const char* SKYBOX = "skybox";
constexpr const char* STEREO = "stereo";
constexpr const char* JITTER_ON_PROJECTION = "isJitterOnProjectionEnabled";
constexpr const char* DRAWCALL_UNIFORM = "drawcallUniform";
constexpr const char* DRAWCALL_UNIFORM_RESET = "drawcallUniformReset";
constexpr const char* TEXTURES = "textures";
constexpr const char* TEXTURE_TABLES = "textureTables";
constexpr const char* SAMPLERS = "samplers";
constexpr const char* BUFFERS = "buffers";
constexpr const char* PIPELINES = "pipelines";
constexpr const char* FORMATS = "formats";
constexpr const char* FRAMEBUFFERS = "framebuffers";
constexpr const char* SWAPCHAINS = "swapchains";
constexpr const char* QUERIES = "queries";
constexpr const char* DRAW_CALL_INFOS = "drawCallInfos";
constexpr const char* DATA = "data";
constexpr const char* COMMANDS = "commands";
constexpr const char* TRANSFORMS = "transforms";
constexpr const char* PROFILE_RANGES = "profileRanges";
constexpr const char* NAMES = "names";
constexpr const char* OBJECTS = "objects";
constexpr const char* NAMED_DATA = "namedData";

// Frame
constexpr const char* BATCHES = "batches";
constexpr const char* STEREO_ENABLE = "enable";
constexpr const char* STEREO_CONTEXT_DISABLE = "contextDisable";
constexpr const char* STEREO_SKYBOX = "skybox";
constexpr const char* EYE_PROJECTIONS = "eyeProjections";
constexpr const char* EYE_VIEWS = "eyeViews";
constexpr const char* FRAME_INDEX = "frameIndex";
constexpr const char* VIEW = "view";
constexpr const char* POSE = "pose";
constexpr const char* FRAMEBUFFER = "framebuffer";

} // namespace gpu::capture
