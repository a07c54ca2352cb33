// Escaping of text into an output buffer: the loop behind EncodeText, link
// detection and every piece of a conversion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/output_buffer.h"
#include "base/wide_string.h"
#include "encoding/entities.h"
#include "encoding/escape_rules.h"
#include "encoding/unit_search.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// One escaper serves one call: it reads the settings once, however many
// texts it escapes.
//
// A text is escaped by runs, a step of kStepUnits units at a time
// (unit_search.h): the step is copied and the units in it that need work
// found together, each then overwritten by its replacement (the slots of
// ascii_ below U+0080, the entity-mode table from there on).  In entity
// mode, where most units of a step need work, each unit of the step is
// looked up in that table instead, step after step while the text stays
// that dense.  Nothing is read outside the text the escaper is given; of a
// piece of it (appendPiece, a conversion's), up to a step past the piece's
// end, so that its last units are one step read, those past it left out.
//
// A new escape rule for a unit below U+0080 is one entry in
// encoding/escape_rules.inc, and nothing else: which units need work (both
// kernels), their slots here, NamedEntity and the entity-mode table are all
// derived from that table.
class Escaper {
public:
    // The break tag, which must outlive the escaper, is written before each
    // line end while line breaks are on.
    Escaper(const ConversionSettings& settings, WideView breakTag);
    Escaper(const Escaper&) = delete;
    Escaper& operator=(const Escaper&) = delete;

    // With lineBreaks every CR and LF becomes the break tag followed by that
    // unit; without, they are dropped.
    void append(OutputBuffer& out, WideView text, bool lineBreaks);
    // The units [from, to) of text, which may be read past to (never past
    // its end): a piece's last units are then read as one step.  Inline, and
    // the loop for the settings' mode and the processor chosen once: a
    // conversion escapes a piece for every run.
    void appendPiece(OutputBuffer& out, WideView text, std::size_t from, std::size_t to, bool lineBreaks) {
        if (lineBreaks != lineBreaks_) useLineBreaks(lineBreaks);
        (this->*escapeLoop_)(out, text.data() + from, text.data() + to, text.data() + text.size());
    }

private:
    // The length of a slot whose line end is written apart.
    static constexpr std::uint8_t kWrittenApart = EntityTable::kWrittenApart;

    void useLineBreaks(bool lineBreaks);
    const std::uint8_t* eachUnitLengthsFor(bool lineBreaks) const;
    // What a line end becomes, in units, while line breaks are as they are.
    std::size_t lineEndLength() const { return lineBreaks_ ? breakTag_.size() + 1 : 0; }
    template <EscapeMode mode, typename Steps>
    std::size_t countedRoom(const char16_t* in, const char16_t* end) const;
    template <EscapeMode mode, typename Steps>
    char16_t* growRoom(OutputBuffer& out, char16_t* at, const char16_t* in, const char16_t* end);
    template <EscapeMode mode, typename Steps>
    char16_t* keepRoom(OutputBuffer& out, char16_t* at, const char16_t* in, const char16_t* end);
    // What a unit that needs work becomes, in units, and the units it takes.
    struct Counted {
        std::size_t length;
        std::size_t units;
    };
    template <EscapeMode mode>
    Counted countReplacement(const char16_t* unit, const char16_t* end, std::size_t lineEnd) const;
    template <EscapeMode mode, typename Steps>
    std::size_t escapedLength(const char16_t* in, const char16_t* end) const;
    template <EscapeMode mode>
    std::size_t escapedLengthPlain(const char16_t* in, const char16_t* end) const;
#if defined(QHTML_SSE2)
    template <EscapeMode mode>
    QHTML_SSE2_TARGET std::size_t escapedLengthSse2(const char16_t* in, const char16_t* end) const;
#endif
    // Each reads [in, end), and may read up to readable (readable >= end).
    template <EscapeMode mode, typename Steps>
    void escape(OutputBuffer& out, const char16_t* in, const char16_t* end, const char16_t* readable);
    // The loop for one mode, of the steps' form that runs here.
    using EscapeLoop = void (Escaper::*)(OutputBuffer& out, const char16_t* in, const char16_t* end,
                                         const char16_t* readable);
    template <EscapeMode mode>
    static EscapeLoop LoopFor();
    static EscapeLoop LoopFor(EscapeMode mode);
    template <EscapeMode mode>
    void escapePlain(OutputBuffer& out, const char16_t* in, const char16_t* end, const char16_t* readable);
#if defined(QHTML_SSE2)
    template <EscapeMode mode>
    QHTML_SSE2_TARGET void escapeSse2(OutputBuffer& out, const char16_t* in, const char16_t* end,
                                      const char16_t* readable);
#endif
    // Where the output and the input stand after a replacement.
    struct Written {
        char16_t* at;
        const char16_t* in;
    };
    template <EscapeMode mode>
    Written writeReplacement(OutputBuffer& out, char16_t* at, const char16_t* unit, const char16_t* end);
    Written writeLineEndApart(OutputBuffer& out, char16_t* at, const char16_t* unit, const char16_t* end);
    Written writeEachUnit(OutputBuffer& out, char16_t* at, const char16_t* unit, const char16_t* to,
                          const char16_t* end);
    Written writeSurrogate(char16_t* at, const char16_t* unit, const char16_t* end);
    Written writeForbiddenOrPair(char16_t* at, const char16_t* unit, const char16_t* end) const;
    template <EscapeMode mode>
    const char16_t* replaceInStep(OutputBuffer& out, char16_t*& at, const char16_t* step, StepBits work,
                                  const char16_t* stepEnd, const char16_t* end);

    const EscapeMode mode_;
    const EscapeLoop escapeLoop_;
    const WideView breakTag_;
    bool lineBreaks_ = false;
    // What a forbidden character becomes on a standards-mode page.
    const Replacement forbidden_;
    // What the units below U+0080 that need work become, by EscapeSlot.
    Replacement ascii_[kEscapeSlotCount]{};
    // Entity mode: what each unit becomes.
    const EntityTable* entities_ = nullptr;
    // Entity mode: the lengths a step looked up unit by unit takes, the
    // line ends' among them as this escaper writes them where the table has
    // their texts (EntityTable::lengthBreaking).
    const std::uint8_t* eachUnitLengths_ = nullptr;
};

}  // namespace qhtml
