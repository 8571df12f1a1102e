// Initialization and finalization of the module's units that have any, as listed in the
// package's unit table.
#pragma once

namespace cot {

// CLI_Cot06000: clears boIdCriado on the first initialization of a load.
void initializeScreenUnit();
void finalizeScreenUnit();

// Guards a unit's initialization: it runs on the first Initialize only, and its
// finalization on the Finalize that matches it.
class UnitCounter {
public:
    bool enter() { return count_++ == 0; }
    bool leave() { return count_ > 0 && --count_ == 0; }

private:
    int count_ = 0;
};

}  // namespace cot
