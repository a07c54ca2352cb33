/*
 * Builds the texts, style runs and settings that the benchmarks convert, and can run a conversion
 * directly on a style table without a host. Text comes either from a seeded generator or from a
 * repeated pattern, and runs are then laid over it with ascending starts. A table of scaling
 * shapes pairs each field builder with a settings builder, both taking the length, so one input
 * can be made at several sizes. Nothing depends on time or on the platform's random source, so
 * equal arguments give equal inputs.
 */
#include "bench/inputs.h"

#include <algorithm>
#include <array>

#include "html/conversion_driver.h"
#include "settings/conversion_settings.h"
#include "styles/style_hash.h"
#include "styles/style_table.h"

namespace qhtml::bench {

namespace {

// splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        // The state moves on by an odd constant, so it visits all 2^64 values before it repeats;
        // the lines below only mix a copy of it.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high].
    std::uint32_t between(std::uint32_t low, std::uint32_t high) {
        // Needs low <= high, and not the full 32-bit range, for which high - low + 1 wraps to 0.
        // For between(1, 9) this is 1 + next() % 9. The remainder's bias is negligible for ranges
        // this small against 64 bits.
        return low + static_cast<std::uint32_t>(next() % (high - low + 1));
    }

private:
    std::uint64_t state_;
};

// How a generated text looks; the per-mille figures are of the units inside words.
struct TextShape {
    std::uint32_t lineMin, lineMax;                    // units before each CR
    std::uint32_t linesPerBlankMin, linesPerBlankMax;  // a second CR after this many lines
    // wordUnit takes these three shares one after another out of 1,000, so together they must not
    // exceed 1,000; what is left becomes plain letters.
    std::uint32_t markupPerMille;
    std::uint32_t latin1PerMille;
    std::uint32_t cjkPerMille;
    std::uint32_t addressPerMilleOfWords;
    // Words that are a run of two to six CJK units instead of letters.
    std::uint32_t cjkRunPerMilleOfWords = 0;
    // The Latin-1 units drawn: from here to U+00FF.
    char16_t latin1First = 0xA0;
};

constexpr char16_t kMarkup[] = {u'"', u'&', u'\'', u'<', u'>'};
constexpr char16_t kAddress[] = u"www.example.com/news/item";

// Appends text one step at a time, keeping the units left in the line and in the word between
// steps. The order of the random draws is part of the result: adding, dropping or moving one
// changes the texts made from the same seed. The draws do not depend on the wanted length, so a
// shorter text is a prefix of a longer one from the same shape and seed.
class TextGenerator {
public:
    TextGenerator(const TextShape& shape, std::uint64_t seed) : shape_(shape), random_(seed) {
        startLine();
        linesToBlank_ = random_.between(shape.linesPerBlankMin, shape.linesPerBlankMax);
    }

    std::u16string generate(std::size_t length) {
        std::u16string text;
        // The longest step appends the 25 units of the address, so this room is enough and the
        // string never reallocates while growing.
        text.reserve(length + std::size(kAddress));
        while (text.size() < length) step(text);
        // The last step may overshoot, so the text is cut to the exact length, even inside an
        // address.
        text.resize(length);
        return text;
    }

private:
    void startLine() { lineLeft_ = random_.between(shape_.lineMin, shape_.lineMax); }

    void step(std::u16string& text) {
        if (lineLeft_ == 0) {
            text.push_back(u'\r');
            // The line minimum per blank must be at least 1, as a count of 0 would wrap here. With
            // 1 and 1, as in kNewsletter, each line ends in two CRs.
            if (--linesToBlank_ == 0) {
                text.push_back(u'\r');
                linesToBlank_ = random_.between(shape_.linesPerBlankMin, shape_.linesPerBlankMax);
            }
            startLine();
            // Drops the rest of a word cut by the line end, so that the next line starts with a
            // new word.
            wordLeft_ = 0;
            return;
        }
        --lineLeft_;
        if (wordLeft_ == 0) {
            // An empty text counts as following a CR, so the text does not open with a space.
            // After a finished word the space takes a step of its own, and the next step picks the
            // new word.
            const char16_t last = text.empty() ? u'\r' : text.back();
            if (last != u'\r' && last != u' ') {
                text.push_back(u' ');
                return;
            }
            if (random_.between(0, 999) < shape_.addressPerMilleOfWords) {
                text.append(kAddress, std::size(kAddress) - 1);
                // One unit was already taken off above, so 24 more make up the 25 of the address.
                // The min stops the unsigned count from wrapping when the address is longer than
                // the rest of the line, which then simply runs over.
                lineLeft_ -= std::min<std::uint32_t>(lineLeft_, std::size(kAddress) - 2);
                return;
            }
            // Drawn only where the shape has such words, so the other texts stay as they were.
            cjkWord_ =
                shape_.cjkRunPerMilleOfWords != 0 && random_.between(0, 999) < shape_.cjkRunPerMilleOfWords;
            wordLeft_ = cjkWord_ ? random_.between(2, 6) : random_.between(1, 9);
        }
        --wordLeft_;
        text.push_back(cjkWord_ ? cjkUnit() : wordUnit());
    }

    char16_t wordUnit() {
        // One draw is matched against the shares in turn, each miss subtracting its share. With
        // kMixed (24, 200, 153) a pick of 300 misses markup, becomes 276, misses Latin-1, becomes
        // 76 and falls under 153, so the unit is CJK. Picks from 377 up give letters.
        std::uint32_t pick = random_.between(0, 999);
        if (pick < shape_.markupPerMille) return kMarkup[random_.between(0, 4)];
        pick -= shape_.markupPerMille;
        if (pick < shape_.latin1PerMille)
            return static_cast<char16_t>(random_.between(shape_.latin1First, 0xFF));
        pick -= shape_.latin1PerMille;
        if (pick < shape_.cjkPerMille) return cjkUnit();
        return static_cast<char16_t>(u'a' + random_.between(0, 25));
    }

    char16_t cjkUnit() { return static_cast<char16_t>(random_.between(0x4E00, 0x9FFF)); }

    TextShape shape_;
    Random random_;
    std::uint32_t lineLeft_ = 0;
    std::uint32_t wordLeft_ = 0;
    bool cjkWord_ = false;
    std::uint32_t linesToBlank_ = 0;
};

// Spaces count as word units too, so the markup share of the words is set a
// little above 2% to make about 2% of the whole text.
constexpr TextShape kEnglish{69, 79, 3, 6, 24, 0, 0, 0};
constexpr TextShape kMixed{69, 79, 3, 6, 24, 200, 153, 0};
// Accented letters scattered inside words, a quarter of the letters, and one
// word in eight a run of CJK: the European text with Asian names that entity
// mode meets.
constexpr TextShape kAccented{69, 79, 3, 6, 24, 250, 0, 0, 125, 0xC0};
// Long lines, each followed by a blank one, with 8 words in 1,000 being a web address.
constexpr TextShape kNewsletter{180, 480, 1, 1, 24, 0, 0, 8};

// Reads the index like a number with mixed digits: font from the lowest 4 values, then 10 sizes,
// then 5 faces. Index 45 gives font 1, size 10, face 0x0100 and colour 0x000000. Font, size and
// face repeat after 200, but the colour then moves on by one place, so styles stay distinct for
// indices below 1,600.
FieldRun StyleNumber(std::size_t index) {
    static constexpr std::uint16_t kSizes[] = {9, 10, 11, 12, 14, 16, 18, 24, 36, 48};
    static constexpr std::uint16_t kFaces[] = {0, 0x0100, 0x0200, 0x0300, 0x0400};
    static constexpr std::uint32_t kColors[] = {0x000000, 0x333333, 0xcc0000, 0x0044aa,
                                                0x008800, 0x663399, 0xff8800, 0x999999};
    FieldRun style;
    style.font = static_cast<std::uint16_t>(index % 4);
    style.size = kSizes[(index / 4) % std::size(kSizes)];
    style.face = kFaces[(index / 40) % std::size(kFaces)];
    style.rgb = kColors[(index * 7 + index / 8) % std::size(kColors)];
    return style;
}

FieldRun WithStart(FieldRun style, std::size_t start) {
    style.start = static_cast<std::uint32_t>(start);
    return style;
}

// The pattern must not be empty, or the loop would never reach a length above 0. The last copy is
// cut where needed: "a@" at length 3 gives "a@a".
std::u16string Repeated(std::u16string_view pattern, std::size_t length) {
    std::u16string text;
    text.reserve(length + pattern.size());
    while (text.size() < length) text.append(pattern);
    text.resize(length);
    return text;
}

std::u16string Letters(std::size_t length) { return Repeated(u"lorem ipsum dolor sit amet ", length); }

StyledField OneRun(std::u16string units) { return StyledField{std::move(units), {FieldRun{}}}; }

StyledField DistinctStyles(std::size_t length) {
    StyledField field{Repeated(u"abcdefghijklmnopqrstuvwxyz", length), {}};
    field.runs.reserve(std::max<std::size_t>(length, 1));
    // An empty text still gets one run, at position 0.
    for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
        FieldRun run;
        run.start = static_cast<std::uint32_t>(i);
        // The low 24 bits of the position go into the colour and the higher ones into the font, so
        // styles stay distinct past 16,777,216 positions: 0x01000002 gives colour 2 and font 1.
        run.rgb = static_cast<std::uint32_t>(i) & 0xFFFFFF;
        run.font = static_cast<std::uint16_t>(i >> 24);
        field.runs.push_back(run);
    }
    return field;
}

// A hash of the style fixed for good, the same in every process, as a
// field's author can compute it; a style table once found styles by it.
std::uint64_t FixedStyleHash(const StyleEntry& style) {
    const std::uint64_t fontFaceSize =
        (std::uint64_t{style.fontId} << 32) | (std::uint64_t{style.face} << 16) | style.fontSize;
    // Multiplication binds tighter than ^, so this combines two separate products.
    const std::uint64_t mixed =
        fontFaceSize * 0x9E3779B97F4A7C15ull ^ std::uint64_t{RgbOf(style)} * 0xC2B2AE3D27D4EB4Full;
    // Products carry upwards only, so the font, placed from bit 32 up, cannot reach the low bits
    // by itself. The shift folds bits 29 and up onto them, and the low bits are what CrowdedStyles
    // selects by.
    return mixed ^ (mixed >> 29);
}

// Shared by the hash below and the styles-against-seed row; the crowding holds only for a table
// that hashes with this same seed.
constexpr std::uint64_t kKnownSeed = 0x5EED5EED5EED5EEDull;

// Fixes the seed so that the hash fits the one-argument function pointer CrowdedStyles takes.
std::uint64_t HashUnderTheKnownSeed(const StyleEntry& style) { return StyleHash(style, kKnownSeed); }

// Two-unit runs of distinct styles, each a font and a colour, whose hashes
// share their low 20 bits below 4,096: in a table of up to a million slots
// they all fall into its first 4,096.
StyledField CrowdedStyles(std::size_t length, std::uint64_t (*hash)(const StyleEntry&)) {
    StyledField field{Letters(length), {}};
    // An odd length leaves its last unit to the last run: length 5 gives runs at 0 and 2, the
    // second covering three units.
    const std::size_t runs = std::max<std::size_t>(length / 2, 1);
    field.runs.reserve(runs);
    for (std::uint32_t i = 0; field.runs.size() < runs; ++i) {
        // Face 0 and size 12 are hashed but not copied to the run, so they must match FieldRun's
        // defaults; otherwise the run's real style would hash elsewhere and the crowding would be
        // lost.
        const StyleEntry style{static_cast<std::uint16_t>(i >> 24),
                               0,
                               12,
                               static_cast<std::uint8_t>(i >> 16),
                               static_cast<std::uint8_t>(i >> 8),
                               static_cast<std::uint8_t>(i)};
        // Keeps 4,096 of 1,048,576 low-bit values, one in 256, so with an evenly spread hash
        // 25,000 runs take about 6.4 million candidates. Building the field is therefore costly
        // and belongs outside a timed loop.
        if ((hash(style) & 0xFFFFF) >= 4096) continue;
        FieldRun run;
        run.start = static_cast<std::uint32_t>(2 * field.runs.size());
        run.font = style.fontId;
        run.rgb = RgbOf(style);
        field.runs.push_back(run);
    }
    return field;
}

StyledField CrowdedByTheFixedHash(std::size_t length) { return CrowdedStyles(length, FixedStyleHash); }
StyledField CrowdedUnderTheKnownSeed(std::size_t length) {
    return CrowdedStyles(length, HashUnderTheKnownSeed);
}

// Runs of four units cycling through plain, bold, red and italic.
StyledField ManyRunsNoSeparator(std::size_t length) {
    StyledField field{Letters(length), {}};
    FieldRun cycle[4];
    cycle[1].face = 0x0100;
    cycle[2].rgb = 0xcc0000;
    cycle[3].face = 0x0200;
    // Length 10 gives runs at 0, 4 and 8, the last one shorter; length 0 still gives one run.
    for (std::size_t start = 0, i = 0; start < std::max<std::size_t>(length, 1); start += 4, ++i)
        field.runs.push_back(WithStart(cycle[i % 4], start));
    return field;
}

// This and the one-line builders below use a single default run, so the style never changes and
// only the text's pattern differs between them.
StyledField HostPrefixes(std::size_t length) { return OneRun(Repeated(u"www._", length)); }
StyledField WebPrefixes(std::size_t length) { return OneRun(Repeated(u"http://x", length)); }
StyledField AtSigns(std::size_t length) { return OneRun(Repeated(u"a@", length)); }
StyledField SecureWebPrefixes(std::size_t length) { return OneRun(Repeated(u"https://x)", length)); }
StyledField MailAddresses(std::size_t length) { return OneRun(Repeated(u"a@b.example, ", length)); }
StyledField CarriageReturns(std::size_t length) { return OneRun(std::u16string(length, u'\r')); }
StyledField Ampersands(std::size_t length) { return OneRun(std::u16string(length, u'&')); }

StyledField CjkUnits(std::size_t length) {
    std::u16string text(length, u'\0');
    // Goes through 0x5000 units, U+4E00 to U+9DFF, before it repeats, so neighbouring units always
    // differ.
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(0x4E00 + i % 0x5000);
    return OneRun(std::move(text));
}

// Runs of 64 units alternating plain and bold, with a single line end in the
// last run: only that piece writes the break tag.
StyledField PiecesWithOneLineEnd(std::size_t length) {
    StyledField field{Letters(length), {}};
    // The test keeps length - 1 from wrapping on an empty field. At length 130 the runs start at
    // 0, 64 and 128, and the line end at 129 falls in the third.
    if (length > 0) field.units[length - 1] = u'\n';
    FieldRun bold;
    bold.face = 0x0100;
    for (std::size_t start = 0, i = 0; start < std::max<std::size_t>(length, 1); start += 64, ++i)
        field.runs.push_back(WithStart(i % 2 ? bold : FieldRun{}, start));
    return field;
}

// The length is unused here and in most of the builders below; they take it because a scaling
// shape stores one function type for its settings.
ShapeSettings Defaults(std::size_t) { return {}; }
ShapeSettings WithFormat(std::int32_t paragraphFormat) {
    ShapeSettings settings;
    settings.paragraphFormat = paragraphFormat;
    return settings;
}
ShapeSettings ParagraphFormat0(std::size_t) { return WithFormat(0); }
ShapeSettings ParagraphFormat1(std::size_t) { return WithFormat(1); }
ShapeSettings ModernLinks(std::size_t) {
    ShapeSettings settings;
    settings.encodingFlags = 8;
    return settings;
}
ShapeSettings EntityMode(std::size_t) {
    ShapeSettings settings;
    settings.encodingFlags = 1;
    return settings;
}

// A break tag as long as the field, a quarter of it double quotes.
ShapeSettings LongQuotedBreakTag(std::size_t length) {
    ShapeSettings settings;
    // Without this flag both HostSession::apply and ConvertOnTable ignore breakTag.
    settings.setsBreakTag = true;
    // The repeated pattern has four units, one of them a quote. Length 8 gives a tag of 10 units
    // with two quotes, the two extra units being the leading "br".
    settings.breakTag = u"br" + Repeated(u" a=\"", length);
    return settings;
}

}  // namespace

std::u16string EnglishText(std::size_t length) { return TextGenerator(kEnglish, 1).generate(length); }

std::u16string MixedText(std::size_t length) { return TextGenerator(kMixed, 2).generate(length); }

std::u16string AccentedText(std::size_t length) { return TextGenerator(kAccented, 5).generate(length); }

// Lays runCount runs over the text at roughly even distances, each in one of styleCount styles.
// More than one run needs a styleCount of at least 2, as the redraw below could otherwise never
// find a different style.
StyledField NewsletterField(std::size_t length, std::size_t runCount, std::size_t styleCount) {
    StyledField field{TextGenerator(kNewsletter, 3).generate(length), {}};
    Random random(4);
    // At most one run for each unit and at least one run, even for an empty text.
    runCount = std::max<std::size_t>(1, std::min(runCount, length));
    const std::size_t spacing = std::max<std::size_t>(1, length / runCount);
    // A third of the spacing at most, so neighbouring starts cannot meet or change order. For 300
    // units and 5 runs the spacing is 60 and the jitter 20: the second run starts in 40 to 80, the
    // third in 100 to 140.
    const std::uint32_t jitter = static_cast<std::uint32_t>(spacing / 3);
    // No draw can give this value, so the first run accepts whatever style comes up.
    std::size_t previousStyle = styleCount;
    for (std::size_t i = 0; i < runCount; ++i) {
        std::size_t start = i * spacing;
        if (i > 0) start = start - jitter + random.between(0, 2 * jitter);
        // Neighbouring runs differ, or reading the styles would join them.
        std::size_t style = previousStyle;
        while (style == previousStyle) style = random.between(0, static_cast<std::uint32_t>(styleCount - 1));
        previousStyle = style;
        field.runs.push_back(WithStart(StyleNumber(style), start));
    }
    return field;
}

StyledField SmallField() { return NewsletterField(300, 5, 3); }

const std::vector<ScalingShape>& ScalingShapes() {
    // Built on the first call and kept until the program ends, so references and pointers to its
    // entries stay valid.
    static const std::vector<ScalingShape> shapes{
        {"distinct-styles",
         "every position a new distinct style",
         DistinctStyles,
         Defaults,
         kGuardLength,
         {}},
        {"runs-no-separator",
         "runs of 4 units, no paragraph separator",
         ManyRunsNoSeparator,
         Defaults,
         kGuardLength,
         {}},
        {"www-repeated", "\"www._\" repeated", HostPrefixes, Defaults, kGuardLength, {}},
        {"http-repeated", "\"http://x\" repeated", WebPrefixes, Defaults, kGuardLength, {}},
        {"at-signs-modern", "\"a@\" repeated, modern links", AtSigns, ModernLinks, kGuardLength, {}},
        {"https-modern",
         "\"https://x)\" repeated, modern links",
         SecureWebPrefixes,
         ModernLinks,
         kGuardLength,
         {}},
        {"mail-modern",
         "\"a@b.example, \" repeated, modern links",
         MailAddresses,
         ModernLinks,
         kGuardLength,
         {}},
        {"crs-format-0", "only CRs, paragraph format 0", CarriageReturns, ParagraphFormat0, kGuardLength, {}},
        {"crs-format-1", "only CRs, paragraph format 1", CarriageReturns, ParagraphFormat1, kGuardLength, {}},
        {"crs-format-2", "only CRs, paragraph format 2", CarriageReturns, Defaults, kGuardLength, {}},
        {"ampersands", "\"&\" repeated", Ampersands, Defaults, kGuardLength, {}},
        {"numeric-references", "CJK units, entity mode", CjkUnits, EntityMode, kGuardLength, {}},
        {"long-break-tag",
         "break tag of n units, a quarter double quotes",
         PiecesWithOneLineEnd,
         LongQuotedBreakTag,
         kGuardLength,
         {}},
        // 25,000 and 100,000 runs in the guard.
        {"crowded-styles",
         "two-unit runs of styles crowded by a fixed hash",
         CrowdedByTheFixedHash,
         Defaults,
         50000,
         {}},
        {"styles-against-seed", "the same for the hash under a known seed, on the style table alone",
         CrowdedUnderTheKnownSeed, Defaults, 50000, kKnownSeed},
    };
    return shapes;
}

// Answers null for an unknown name; a found pointer refers into the static table and must not be
// freed.
const ScalingShape* FindScalingShape(const std::string& name) {
    for (const ScalingShape& shape : ScalingShapes())
        if (name == shape.name) return &shape;
    return nullptr;
}

// Applies the same settings as HostSession::apply, but straight to the conversion classes. The
// caller chooses the table's seed, which makes a field crowded for a known seed repeatable.
std::u16string ConvertOnTable(const StyledField& field, const ShapeSettings& shape, std::uint64_t seed) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.paragraphFormat = shape.paragraphFormat;
    settings.setEncodingFlags(shape.encodingFlags);
    if (shape.setsBreakTag) settings.tag(TagKind::Break) = shape.breakTag;
    StyleTable table(field.units, static_cast<std::int32_t>(field.runs.size()), seed);
    // AddRun takes size, face, colour and font in that order, unlike the host's style struct; the
    // values are all integers, so a swap could compile unnoticed.
    for (const FieldRun& run : field.runs)
        table.AddRun(static_cast<std::int32_t>(run.start), run.size, run.face, run.rgb, run.font);
    return ConvertStyledText(table, PreparedSettings(std::move(settings)));
}

// Splits each unit by shifts, low byte first, so the bytes are the same whatever the machine's
// byte order: U+4E00 becomes 00 4E. Surrogates pass through as separate units, and no byte order
// mark is added.
std::string Utf16leBytes(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

}  // namespace qhtml::bench
