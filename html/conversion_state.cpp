/*
 * Sets up one conversion from its source text and prepared settings, with a bounded table for
 * reusing style markup.
 */
#include "html/conversion_state.h"

#include "html/conversion_driver.h"

namespace qhtml {

namespace {

constexpr int kFewestSlotBits = 4;
constexpr int kMostSlotBits = 12;

// The count is a power of two, so count minus one masks an index: 20 styles give 32 slots, 5000
// give 4096.
std::size_t SlotCountFor(std::size_t styleCount) {
    int bits = kFewestSlotBits;
    while (bits < kMostSlotBits && (std::size_t{1} << bits) < styleCount) ++bits;
    return std::size_t{1} << bits;
}

}  // namespace

// Declaration order matters: separators needs separator, and the mask needs storedMarkup's size.
// Prepared must outlive this state.
ConversionState::ConversionState(const StyledText& source, const PreparedSettings& prepared)
    : settings(prepared.settings),
      tags(prepared.tags),
      characters(source.text()),
      runs(source.runs()),
      styles(source.styles()),
      separator(ParagraphSeparator(settings.paragraphFormat)),
      separators(characters, separator),
      linkSyntax(LinkSyntaxFor(settings)),
      links(characters, linkSyntax),
      escaper(settings, tags.breakTag()),
      markup(settings.defaultColor),
      storedMarkup(SlotCountFor(styles.size())),
      storedMarkupMask(storedMarkup.size() - 1) {}

}  // namespace qhtml
