#pragma once

// Deliberate fatal faults, one of each kind, for exercising crash reporting. Each logs what it is
// about to do, then ends the process; none returns.

namespace crash {

// Abstract, so that calling its operation during construction reaches the pure-call handler.
class A {
public:
    A();
    virtual ~A() = default;
    virtual void virtualFunction() = 0;
};

} // namespace crash

[[noreturn]] void crashAbort();
[[noreturn]] void crashDoubleDelete();
[[noreturn]] void crashNewFault();
[[noreturn]] void crashNullDereference();
[[noreturn]] void crashOutOfBoundsVectorAccess();
[[noreturn]] void crashPureVirtualCall();
[[noreturn]] void crashUnhandledException();
