#include "html/conversion_state.h"

#include "html/conversion_driver.h"

namespace qhtml {

namespace {

constexpr int kFewestSlotBits = 4;
constexpr int kMostSlotBits = 12;

std::size_t slotCountFor(std::size_t styleCount) {
    int bits = kFewestSlotBits;
    while (bits < kMostSlotBits && (std::size_t{1} << bits) < styleCount) ++bits;
    return std::size_t{1} << bits;
}

}  // namespace

ConversionState::ConversionState(const StyledText& source, const ConversionSettings& chosen)
    : settings(chosen),
      tags(chosen),
      characters(source.text()),
      runs(source.runs()),
      styles(source.styles()),
      separator(ParagraphSeparator(chosen.paragraphFormat)),
      separators(characters, separator),
      links(characters),
      escaper(chosen, tags.breakTag()),
      markup(chosen.defaultColor),
      storedMarkup(slotCountFor(styles.size())),
      storedMarkupMask(storedMarkup.size() - 1) {}

}  // namespace qhtml
