// The escaping loop behind EncodeText, shared with link detection so that one
// call with many stretches reads its settings and builds its break tag once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml::detail {

// Makes room for extra more units; growth stays geometric when many small
// stretches are appended to one output.
void reserveFor(WideString& out, std::size_t extra);

class Escaper {
public:
    // The settings must outlive the escaper: the break tag is read from them
    // the first time a line end needs it.
    explicit Escaper(const ConversionSettings& settings);

    void append(WideString& out, WideView text, bool lineBreaks);

private:
    bool needsWork(char16_t unit) const;
    const char16_t* findWork(const char16_t* first, const char16_t* last) const;
    const char16_t* writeReplacement(WideString& out, const char16_t* unit,
                                     const char16_t* last, bool lineBreaks);
    const WideString& breakTag();

    const ConversionSettings& settings_;
    std::uint8_t minAsciiClass_;    // units below 0x80 of this class or above need work
    std::uint32_t firstWideEscape_; // units from 0x80 on need work from this value on
    WideString breakTag_;
    bool breakTagBuilt_ = false;
};

}  // namespace qhtml::detail
