// A test binary linked with tavro_private_network runs in a network namespace of its own, entered
// before main, whose only interface is its own loopback "lo", up. Its servers, the programs that it
// starts and the devices that it connects meet nothing else on the machine: no Tavro that the operator
// runs holds their port or answers their devices. The session and system buses stay reachable: they
// are socket files, which a network namespace does not hide (an abstract socket it would).
#pragma once

#include <string>

namespace tavro::testing {

struct NetworkNamespace {
    bool entered = false;
    std::string problem; // why it could not be entered
};

// The namespace that this process entered before main, or why it could not: making one needs root
// (CAP_SYS_ADMIN).
const NetworkNamespace& privateNetworkNamespace();

// Under CI (CI=true), which runs as root, what needs root must be there.
bool underCi();

// For the SetUp of tests that start real programs: fails under CI when the process has no namespace
// of its own; elsewhere the tests go on in the machine's network, noted once on standard error, and a
// program that finds its port taken stops its test with its reason.
void expectPrivateNetwork();

} // namespace tavro::testing
