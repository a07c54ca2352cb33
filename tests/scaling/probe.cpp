// Runs one scaling shape once at one size through HTMLEncode on the host
// stand-in and prints what it cost in counts: host calls and output units.
// check_scaling.py runs it under callgrind, which counts the instructions of
// measuredConversion alone.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/host_session.h"
#include "bench/inputs.h"

using qhtml::bench::Invocation;

// The one call whose instructions are counted; kept out of line so that the
// counter can be switched on by its name.
extern "C" __attribute__((noinline)) int measuredConversion(Invocation* call) { return call->run(); }

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto& shape : qhtml::bench::scalingShapes()) std::printf("%s\n", shape.name);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SHAPE UNITS | --list\n", argv[0]);
        return 2;
    }
    const qhtml::bench::ScalingShape* shape = qhtml::bench::findScalingShape(argv[1]);
    if (!shape) {
        std::fprintf(stderr, "no shape %s\n", argv[1]);
        return 2;
    }
    try {
        const std::size_t units = std::strtoul(argv[2], nullptr, 10);
        qhtml::bench::HostSession session;
        session.apply(shape->settings(units));
        Invocation call = session.prepare("HTMLEncode");
        call.styledText(shape->field(units));
        if (measuredConversion(&call) != 0) {
            std::fprintf(stderr, "HTMLEncode failed\n");
            return 1;
        }
        std::printf("{\"host_calls\": %u, \"output_units\": %zu}\n", call.hostCalls(), call.result().size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
