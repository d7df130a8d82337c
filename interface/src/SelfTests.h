#pragma once

// Developer self-tests: quick checks of the clocks and a few core calculations, results to the log.

void runTimingTests();
void runUnitTests();
