#include "OctalCode.h"

#include <cstring>

namespace octalcode {

int sectionAt(const unsigned char* code, int sectionIndex) {
    const int bitOffset = 3 * sectionIndex;
    const int shift = bitOffset % 8;
    const unsigned char* byte = code + 1 + bitOffset / 8;
    if (shift < 6) {
        return (byte[0] >> (5 - shift)) & 7;
    }
    return ((byte[0] << (shift - 5)) & 7) + (byte[1] >> (13 - shift));
}

void setSectionAt(unsigned char* code, int sectionIndex, int value) {
    const int bitOffset = 3 * sectionIndex;
    const int shift = bitOffset % 8;
    unsigned char* byte = code + 1 + bitOffset / 8;
    if (shift < 6) {
        byte[0] += (unsigned char)(value << (5 - shift));
    } else {
        byte[0] += (unsigned char)(value >> (shift - 5));
        byte[1] += (unsigned char)((value << (13 - shift)) & 0xff);
    }
}

} // namespace octalcode

int octalCodeSectionCount(const unsigned char* code, int budget) {
    int total = 0;
    while (true) {
        if (budget == OVERFLOWED_OCTCODE_BUFFER || (budget <= 0 && budget != UNKNOWN_OCTCODE_LENGTH)) {
            return OVERFLOWED_OCTCODE_BUFFER;
        }
        if (*code != 255) {
            return total + *code;
        }
        total += 255;
        ++code;
        if (budget != UNKNOWN_OCTCODE_LENGTH) {
            --budget;
        }
    }
}

size_t octalCodeByteLength(uint8_t sectionCount) {
    return sectionCount == 0 ? 1 : (size_t(sectionCount) * 3 + 7) / 8 + 1;
}

int octalCodeLength(const unsigned char* code, int available) {
    if (!code || available < 1 || code[0] > MAX_OCTAL_CODE_SECTIONS) {
        return -1;
    }
    const int length = int(octalCodeByteLength(code[0]));
    return length <= available ? length : -1;
}

unsigned char* childOctalCode(const unsigned char* parent, char childIndex) {
    const int parentSections = parent ? octalCodeSectionCount(parent) : 0;
    if (parentSections >= MAX_OCTAL_CODE_SECTIONS) {
        return nullptr;
    }
    const size_t parentLength = octalCodeByteLength(uint8_t(parentSections));
    const size_t childLength = octalCodeByteLength(uint8_t(parentSections + 1));
    unsigned char* child = new unsigned char[childLength];
    if (parent) {
        std::memcpy(child, parent, parentLength);
    }
    if (childLength > parentLength) {
        child[childLength - 1] = 0;
    }
    child[0] = (unsigned char)(parentSections + 1);
    octalcode::setSectionAt(child, parentSections, childIndex & 7);
    return child;
}

unsigned char* childOctalCode(const unsigned char* parent, int available, char childIndex) {
    if (parent && octalCodeLength(parent, available) < 0) {
        return nullptr;
    }
    return childOctalCode(parent, childIndex);
}

int octalCodeBranchIndex(const unsigned char* ancestor, const unsigned char* descendant) {
    return octalcode::sectionAt(descendant, octalCodeSectionCount(ancestor));
}

int octalCodeBranchIndex(const unsigned char* ancestor, int ancestorAvailable, const unsigned char* descendant,
                         int descendantAvailable) {
    if (octalCodeLength(ancestor, ancestorAvailable) < 0 || octalCodeLength(descendant, descendantAvailable) < 0 ||
        descendant[0] <= ancestor[0]) {
        return -1;
    }
    return octalcode::sectionAt(descendant, ancestor[0]);
}

void octalCodeCorner(const unsigned char* code, glm::vec3& corner) {
    const int sections = octalCodeSectionCount(code);
    corner = glm::vec3(0.0f);
    float size = 0.5f;
    for (int k = 0; k < sections; ++k) {
        const int section = octalcode::sectionAt(code, k);
        if (section & 4) {
            corner.x += size;
        }
        if (section & 2) {
            corner.y += size;
        }
        if (section & 1) {
            corner.z += size;
        }
        size *= 0.5f;
    }
}

bool octalCodeCorner(const unsigned char* code, int available, glm::vec3& corner) {
    if (octalCodeLength(code, available) < 0) {
        return false;
    }
    octalCodeCorner(code, corner);
    return true;
}

unsigned char* octalCodeForPoint(float x, float y, float z, float size, unsigned char red, unsigned char green,
                                 unsigned char blue) {
    if (size >= 1.0f) {
        unsigned char* root = new unsigned char[1];
        root[0] = 0;
        return root;
    }
    // Also ends for a size of zero or less: no deeper than a code can count.
    int sections = 1;
    float edge = 0.5f;
    while (edge > size && sections < MAX_OCTAL_CODE_SECTIONS) {
        ++sections;
        edge *= 0.5f;
    }
    const size_t codeLength = octalCodeByteLength(uint8_t(sections));
    unsigned char* code = new unsigned char[codeLength + 3];
    std::memset(code, 0, codeLength + 3);
    code[0] = (unsigned char)sections;

    const float point[3] = {x, y, z};
    float centre[3] = {0.5f, 0.5f, 0.5f};
    float half = 0.5f;
    int bitIndex = 0;
    for (int level = 0; level < sections; ++level) {
        half *= 0.5f;
        for (int axis = 0; axis < 3; ++axis, ++bitIndex) {
            const bool upper = point[axis] >= centre[axis];
            if (upper) {
                code[1 + bitIndex / 8] |= (unsigned char)(0x80 >> (bitIndex % 8));
            }
            centre[axis] += upper ? half : -half;
        }
    }
    code[codeLength] = red;
    code[codeLength + 1] = green;
    code[codeLength + 2] = blue;
    return code;
}

unsigned char* octalCodeForPoint(float x, float y, float z, float size) {
    return octalCodeForPoint(x, y, z, size, 0, 0, 0);
}
