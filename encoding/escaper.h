// Escaping of text into an output buffer: the loop behind EncodeText, link
// detection and every piece of a conversion.
#pragma once

#include "base/output_buffer.h"
#include "base/wide_string.h"
#include "encoding/unit_search.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// One escaper serves one call: it reads the settings once and builds the
// break tag at most once, however many texts it escapes.
//
// A text is escaped by runs: the next unit that needs work is found, the
// stretch before it appended in one copy, then its replacement written (see
// writeReplacement, the one place that says what a unit becomes).  Nothing is
// read outside the text it is given.
class Escaper {
public:
    // The break tag is built from the settings when the first line end needs it.
    explicit Escaper(const ConversionSettings& settings);
    // The break tag given, which must outlive the escaper.
    Escaper(const ConversionSettings& settings, WideView breakTag);
    Escaper(const Escaper&) = delete;
    Escaper& operator=(const Escaper&) = delete;

    // With lineBreaks every CR and LF becomes the break tag followed by that
    // unit; without, they are dropped.
    void append(OutputBuffer& out, WideView text, bool lineBreaks);

private:
    template <EscapeMode mode>
    void escape(OutputBuffer& out, const char16_t* in, const char16_t* end, bool lineBreaks);
    template <EscapeMode mode>
    const char16_t* writeReplacement(OutputBuffer& out, const char16_t* unit, const char16_t* end,
                                     bool lineBreaks);
    void writeLineEnd(OutputBuffer& out, char16_t lineEnd);

    const ConversionSettings& settings_;
    const EscapeMode mode_;
    WideView breakTag_;
    bool breakTagKnown_;
    WideString ownBreakTag_;
};

}  // namespace qhtml
