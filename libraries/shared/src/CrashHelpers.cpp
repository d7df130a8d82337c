#include "CrashHelpers.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "SharedLogging.h"

// Every fault goes through volatile storage: the optimiser may neither prove it undefined and
// replace it with a trap of another kind, nor drop it as dead code.

namespace crash {

class PureCallVictim : public A {
public:
    void virtualFunction() override {}
};

A::A() {
    // Hidden behind a volatile pointer so the call isn't bound statically to the pure function.
    A* volatile self = this;
    self->virtualFunction();
}

} // namespace crash

void crashAbort() {
    qCDebug(sharedLog) << "About to abort";
    std::abort();
}

void crashDoubleDelete() {
    qCDebug(sharedLog) << "About to double delete memory";
    int* volatile value = new int(200);
    delete value;
    delete value;
    std::abort();
}

void crashNewFault() {
    qCDebug(sharedLog) << "About to crash inside new fault";
    constexpr size_t GIGABYTE = size_t(1) << 30;
    for (;;) {
        char* volatile block = new char[GIGABYTE];
        (void)block;
    }
}

void crashNullDereference() {
    qCDebug(sharedLog) << "About to dereference a null pointer";
    volatile int* volatile address = nullptr;
    *address = 1;
    std::abort();
}

void crashOutOfBoundsVectorAccess() {
    qCDebug(sharedLog) << "std::vector out of bounds crash!";
    std::vector<int> empty;
    std::vector<int>* volatile vector = &empty;
    volatile int& element = (*vector)[0];
    element = 42;
    std::abort();
}

void crashPureVirtualCall() {
    qCDebug(sharedLog) << "About to make a pure virtual call";
    crash::PureCallVictim object;
    (void)object;
    std::abort();
}

void crashUnhandledException() {
    qCDebug(sharedLog) << "About to throw an exception";
    throw std::runtime_error("unexpected exception");
}
