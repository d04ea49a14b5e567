// The benchmarks build their machines with the scenario tests' helpers; the
// benchmark binary links neither the tests nor their support, so their
// sources are compiled in here rather than copied.
#include "tests/scenario/DebianLoaders.cpp"
#include "tests/scenario/DiskMachine.cpp"
#include "tests/scenario/LoaderMachine.cpp"
#include "tests/support/BmpBuilder.cpp"
#include "tests/support/ScratchImage.cpp"
#include "tests/support/TimelineEvents.cpp"
