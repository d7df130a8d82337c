#pragma once

// How a clip's or a blend's second input combines with the first.

enum class AnimBlendType { Normal = 0, AddRelative, AddAbsolute, NumTypes };
