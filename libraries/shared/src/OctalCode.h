#pragma once

// Octal codes address one cell of an octree over the unit cube: byte 0 holds the number of levels n,
// then n three-bit sections (the child index at each level, 4 = upper x, 2 = upper y, 1 = upper z)
// packed from the most significant bit, padded with zero bits to a whole byte.
//
// Codes that arrive from the network go through the variants that take the available byte count:
// they read nothing past it and refuse a truncated code or one outside the format.

#include <cstddef>
#include <cstdint>

#include <glm/vec3.hpp>

const int OVERFLOWED_OCTCODE_BUFFER = -1;
const int UNKNOWN_OCTCODE_LENGTH = -2;
// Byte 0 is a count; 255 would mean the count continues, which no code built here uses.
const int MAX_OCTAL_CODE_SECTIONS = 254;

// Sections of the code, or -1 when the budget (bytes that may be read, or UNKNOWN_OCTCODE_LENGTH)
// runs out.
int octalCodeSectionCount(const unsigned char* code, int budget = UNKNOWN_OCTCODE_LENGTH);
size_t octalCodeByteLength(uint8_t sectionCount);
// Byte length of a whole code within the available bytes, or -1 when it is truncated or uses the
// continued count.
int octalCodeLength(const unsigned char* code, int available);

// New code of the child cell (caller deletes with delete[]); a null parent means the root. Null when
// the child would need more than MAX_OCTAL_CODE_SECTIONS sections.
unsigned char* childOctalCode(const unsigned char* parent, char childIndex);
unsigned char* childOctalCode(const unsigned char* parent, int available, char childIndex);

// Which child of the ancestor cell leads towards the descendant.
int octalCodeBranchIndex(const unsigned char* ancestor, const unsigned char* descendant);
// -1 unless both codes are whole and the descendant lies deeper than the ancestor.
int octalCodeBranchIndex(const unsigned char* ancestor, int ancestorAvailable, const unsigned char* descendant,
                         int descendantAvailable);

// Minimum corner of the addressed cell, in unit-cube coordinates.
void octalCodeCorner(const unsigned char* code, glm::vec3& corner);
bool octalCodeCorner(const unsigned char* code, int available, glm::vec3& corner);

// Code of the cell of edge at most size that holds the point, followed by the three colour bytes
// (caller deletes with delete[]). A size of 1 or more gives the root code alone, one byte.
unsigned char* octalCodeForPoint(float x, float y, float z, float size, unsigned char red, unsigned char green,
                                 unsigned char blue);
unsigned char* octalCodeForPoint(float x, float y, float z, float size);
