// Runs one scaling shape once at one size, through HTMLEncode on the host
// stand-in or on a style table under the shape's seed, and prints what it
// cost in counts: host calls and output units.  check_scaling.py runs it
// under callgrind, which counts the instructions of MeasuredConversion alone;
// check_tag_escapes.py runs the small field's call and a settings change so.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

#include "bench/host_session.h"
#include "bench/inputs.h"

using qhtml::bench::Invocation;

// The one call whose instructions are counted; kept out of line so that the
// counter can be switched on by its name.
extern "C" __attribute__((noinline)) int MeasuredConversion(const std::function<int()>* conversion) {
    return (*conversion)();
}

// A shape's styles chosen against a known seed are converted on a style
// table built under that seed, inside the measured call.
int ProbeOnTable(const qhtml::bench::ScalingShape& shape, std::size_t units) {
    const qhtml::bench::StyledField field = shape.field(units);
    const qhtml::bench::ShapeSettings settings = shape.settings(units);
    std::u16string html;
    const std::function<int()> conversion = [&] {
        html = qhtml::bench::ConvertOnTable(field, settings, *shape.tableSeed);
        return 0;
    };
    MeasuredConversion(&conversion);
    std::printf("{\"host_calls\": 0, \"output_units\": %zu}\n", html.size());
    return 0;
}

// The small field converted with the default settings, or (set-tag) the
// settings change that comes before such conversions, as the measured call.
int ProbeSmallField(const std::string& what) {
    qhtml::bench::HostSession session;
    session.apply({});
    Invocation call = what == "set-tag" ? session.prepare("HTMLSetBoldTag") : session.prepare("HTMLEncode");
    if (what == "set-tag")
        call.text(u"strong");
    else
        call.styledText(qhtml::bench::SmallField());
    const std::function<int()> measured = [&] { return call.run(); };
    if (MeasuredConversion(&measured) != 0) {
        std::fprintf(stderr, "the measured call failed\n");
        return 1;
    }
    std::printf("{\"host_calls\": %u, \"output_units\": %zu}\n", call.hostCalls(), call.result().size());
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--small-field") {
        try {
            return ProbeSmallField(argv[2]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto& shape : qhtml::bench::ScalingShapes())
            std::printf("%s %zu\n", shape.name, shape.guardLength);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SHAPE UNITS | --list | --small-field convert|set-tag\n", argv[0]);
        return 2;
    }
    const qhtml::bench::ScalingShape* shape = qhtml::bench::FindScalingShape(argv[1]);
    if (!shape) {
        std::fprintf(stderr, "no shape %s\n", argv[1]);
        return 2;
    }
    try {
        const std::size_t units = std::strtoul(argv[2], nullptr, 10);
        if (shape->tableSeed) return ProbeOnTable(*shape, units);
        qhtml::bench::HostSession session;
        session.apply(shape->settings(units));
        Invocation call = session.prepare("HTMLEncode");
        call.styledText(shape->field(units));
        const std::function<int()> conversion = [&] { return call.run(); };
        if (MeasuredConversion(&conversion) != 0) {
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
