// Compiles the precompiled header that the tests of a library share.
