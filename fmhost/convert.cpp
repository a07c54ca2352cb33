/*
 * Builds one HTML page from a JSON input by calling the functions of a loaded module. ConvertPage
 * drives it: it opens the input, settles the output name, parses and checks the JSON, has
 * BuildPage make the page in memory, and only then writes it. BuildPage works through one
 * PageBuilder, whose session lasts for the whole page: initialise, then the settings, then the
 * character set they led to, then header, body and footer. Failures travel as exceptions up to
 * ConvertPage, which turns them into one error line and a status.
 */
#include "convert.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "arguments.h"
#include "convert_error.h"
#include "convert_input.h"
#include "excerpt.h"
#include "host_control.h"
#include "page_output.h"
#include "protocol.h"

namespace fmhost {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// With DataFree, the deleter that lets unique_ptr release host objects when appendResult throws
// halfway. Freeing the vector covers the values appended to it, since it owns them.
struct VectorFree {
    void operator()(FM_DataVect* vector) const { FMH_DataVect_Free(vector); }
};
struct DataFree {
    void operator()(FM_Data* value) const { FMH_Data_Free(value); }
};

// The error message in CheckFields spells these names out again, so a new field has to be added in
// both places.
const char* const kKnownFields[] = {"title", "language", "settings", "text", "description"};

// Runs before the module is used. BuildPage relies on it: title and text exist, and settings, when
// present, is an array. The contents of the runs are not looked at here; MakeParameter checks them
// later.
void CheckFields(const json& input, const std::string& path) {
    const std::string shown = PathExcerpt(path);
    if (!input.is_object())
        throw ConvertError(shown + ": the input must be a JSON object with \"title\" and \"text\"");
    for (const auto& field : input.items()) {
        bool known = false;
        for (const char* name : kKnownFields) known = known || field.key() == name;
        if (!known)
            throw ConvertError(shown + ": unknown field " + QuotedExcerpt(field.key()) +
                               " (the fields are title, language, settings, text and description)");
    }
    // An optional field may be absent, but one that is present must be a string, so "language":
    // null is refused. An empty string passes.
    auto requireText = [&](const char* name, bool required) {
        auto field = input.find(name);
        if (field == input.end()) {
            if (required) throw ConvertError(shown + ": " + name + " is missing");
        } else if (!field->is_string()) {
            throw ConvertError(shown + ": " + name + " must be a string");
        }
    };
    requireText("title", true);
    requireText("language", false);
    requireText("description", false);
    auto text = input.find("text");
    if (text == input.end()) throw ConvertError(shown + ": text is missing");
    if (!text->is_object() || !text->contains("runs"))
        throw ConvertError(shown + ": text must be a styled text {\"runs\": [...]}");
    if (!(*text)["runs"].is_array())
        throw ConvertError(shown + ": text.runs must be a list of runs [{...}, ...]");
    auto settings = input.find("settings");
    if (settings == input.end()) return;
    if (!settings->is_array()) throw ConvertError(shown + ": settings must be a list of call requests");
    for (std::size_t i = 0; i < settings->size(); ++i) {
        const json& call = (*settings)[i];
        // An object that also has "message" or "registered" is refused, so a setting cannot be
        // another kind of request, such as the init message that initialise sends.
        if (!call.is_object() || !call.contains("call") || call.contains("message") ||
            call.contains("registered"))
            throw ConvertError(shown + ": settings[" + std::to_string(i) +
                               "] must be a call request {\"call\": NAME, \"args\": [...]}");
    }
}

// A parameter's error names "args[i]"; the designer wrote it under another name.
std::string Renamed(const std::string& message, std::size_t index, const std::string& name) {
    // The closing bracket belongs to the prefix, so args[1] does not match args[10]. For index 0
    // and the name "text", "args[0].runs[2].color must be ..." becomes "text.runs[2].color must be
    // ...". A message without the prefix passes unchanged.
    std::string prefix = "args[" + std::to_string(index) + "]";
    return message.compare(0, prefix.size(), prefix) == 0 ? name + message.substr(prefix.size()) : message;
}

// An input field passed to a function, by the name the designer gave it.
// Once it is a parameter, the field is dropped: the page's memory is the
// module's, not a second copy of the input's.
struct Argument {
    // Points into the parsed input without owning it, so the input must outlive the call.
    // appendResult sets the value to null, so a field can serve one call only.
    json* value;
    std::string field;
};

// Writes the number in decimal: U+20AC becomes "&#8364;".
void AppendReference(std::string& out, std::uint32_t value) {
    out += "&#";
    out += std::to_string(value);
    out += ';';
}

// Expects a code point up to U+10FFFF that is no surrogate; AppendPageBytes sends lone surrogates
// elsewhere. U+20AC takes the three-byte form: 0xE2, 0x82, 0xAC.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A result's units as the page's bytes: a character the character set cannot
// hold, and a lone surrogate, which no character set holds, become numeric
// references.
void AppendPageBytes(std::string& out, std::u16string_view units, bool latin1) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = units[i];
        bool lone = false;
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end counts as lone.
        if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            // Each half carries ten bits. For 0xD83D 0xDE00 that is 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600. The index then skips the low half, which would otherwise be taken as
            // lone.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else {
            lone = IsHighSurrogate(units[i]) || IsLowSurrogate(units[i]);
        }
        // In Latin-1 the limit alone decides, as surrogates lie far above 0xFF. U+00E9 is the
        // single byte 0xE9 there and 0xC3 0xA9 in UTF-8; a lone 0xD800 becomes "&#55296;" in both.
        if (latin1 ? c <= 0xFF : !lone) {
            if (latin1)
                out += static_cast<char>(c);
            else
                AppendUtf8(out, c);
        } else {
            AppendReference(out, c);
        }
    }
}

// Holds the session that the calls of one page share, and the path as error messages show it.
// initialise comes first, and the settings must be done before settingsChooseLatin1 is asked.
class PageBuilder {
public:
    PageBuilder(const LoadedModule& module, const std::string& path)
        : session_(module), shown_(PathExcerpt(path)) {}

    void initialise() {
        std::string answer = session_.respond(R"({"message":"init"})");
        // The version the module answers: 52 on 32-bit Windows, 53 on the 64-bit platforms.
        const std::string accepted = sizeof(void*) == 4 ? R"({"result":52,)" : R"({"result":53,)";
        // The comma in the prefix ends the number, so an answer of 530 does not pass for 53. What
        // follows the comma is not examined.
        if (answer.compare(0, accepted.size(), accepted) != 0)
            throw ConvertError(shown_ + ": the module did not initialise: " + LeadingExcerpt(answer));
    }

    void runSetting(const json& request, std::size_t index) {
        std::string where = shown_ + ": settings[" + std::to_string(index) + "]";
        std::string answer = session_.respondTo(request);
        // The answers are told apart by their opening characters, so a long result is not parsed
        // just to learn that the call succeeded. Only an error answer is parsed, for its message.
        if (answer.compare(0, 8, R"({"rc":0,)") == 0) return;
        if (answer.compare(0, 9, R"({"error":)") == 0)
            throw ConvertError(where + ": " + json::parse(answer)["error"].get<std::string>());
        // The result, which a failing handler may still have stored, can be
        // as long as the input: the code says enough.
        std::string code = answer.substr(6, answer.find(',') - 6);
        // The code is what stands between the six characters {"rc": and the first comma: in
        // {"rc":102, the comma is at 9, so three characters are taken.
        throw ConvertError(where + ": " + QuotedExcerpt(request["call"].get_ref<const std::string&>()) +
                           " failed (code " + code + ")");
    }

    // Appends the text that the function stores for these arguments, in the
    // page's character set.
    void appendResult(std::string& page, bool latin1, const std::string& name,
                      const std::vector<Argument>& args) {
        FMH_Function function;
        // A RequestError must be translated here: its what() is only "request refused", and that
        // is all the general handler in ConvertPage would print.
        try {
            function = RegisteredFunction(name);
            CheckArgumentCount(name, function, args.size());
        } catch (const RequestError& error) {
            throw ConvertError(shown_ + ": the module's " + error.message());
        }
        std::unique_ptr<FM_DataVect, VectorFree> parameters(FMH_DataVect_Create());
        if (!parameters) throw std::bad_alloc();
        for (std::size_t i = 0; i < args.size(); ++i) {
            try {
                // From here the vector owns the value, so its unique_ptr covers it if a later
                // argument is refused. A bad_alloc is not caught here and goes on to ConvertPage.
                AppendParameter(parameters.get(), MakeParameter(*args[i].value, i));
            } catch (const RequestError& error) {
                throw ConvertError(shown_ + ": " + Renamed(error.message(), i, args[i].field));
            }
            *args[i].value = nullptr;
        }
        std::unique_ptr<FM_Data, DataFree> result(FMH_Data_CreateResult());
        if (!result) throw std::bad_alloc();
        FMH_Request_Begin(0, 0);
        int16_t rc = FMH_Invoke(function.handler, function.id, parameters.get(), result.get());
        const FM_Unichar* units = nullptr;
        uint32_t length = 0;
        // A nonzero code settles it, and the stored text is then not asked for. A handler that
        // returns 0 but stores nothing fails too, with "code 0" in the message.
        if (rc != 0 || FMH_Data_StoredText(result.get(), &units, &length) == FMH_RESULT_NONE)
            throw ConvertError(shown_ + ": " + name + " gave no result (code " + std::to_string(rc) +
                               (rc == FM_ERROR_OUT_OF_MEMORY ? ": out of memory)" : ")"));
        // The text is converted while result is still alive, and goes straight onto the end of the
        // page.
        AppendPageBytes(page, std::u16string_view(reinterpret_cast<const char16_t*>(units), length), latin1);
    }

    // The character set that the settings chose: the one the header declares
    // with no title and no language, so that no text of the page can pass
    // for the declaration.
    bool settingsChooseLatin1() {
        std::string probe;
        // The call passes no arguments, so HTMLHeader must be registered with a minimum of none,
        // or CheckArgumentCount refuses it. Passing true for Latin-1 does not affect the search,
        // as the text looked for is ASCII and has the same bytes in both character sets.
        appendResult(probe, true, "HTMLHeader", {});
        // In the content type of old, or in the meta charset element of a standards-mode page.
        return probe.find("charset=iso-8859-1") != std::string::npos ||
               probe.find("charset=\"iso-8859-1\"") != std::string::npos;
    }

private:
    Session session_;
    std::string shown_;
};

std::string BuildPage(const LoadedModule& module, const std::string& path, json& input) {
    PageBuilder builder(module, path);
    builder.initialise();
    auto settings = input.find("settings");
    if (settings != input.end())
        for (std::size_t i = 0; i < settings->size(); ++i) builder.runSetting((*settings)[i], i);
    // Asked once, after the last setting, and used for all three parts, so the bytes of the page
    // agree with the character set its header declares.
    const bool latin1 = builder.settingsChooseLatin1();

    std::vector<Argument> headerArgs{{&input["title"], "title"}};
    auto language = input.find("language");
    // Without a language the header gets one argument, not an empty second one.
    if (language != input.end()) headerArgs.push_back({&*language, "language"});
    std::string page;
    builder.appendResult(page, latin1, "HTMLHeader", headerArgs);
    // By now the title and language in the input are null; this call drops the text in the same
    // way once it has become a parameter.
    builder.appendResult(page, latin1, "HTMLEncode", {{&input["text"], "text"}});
    builder.appendResult(page, latin1, "HTMLFooter", {});
    return page;
}

// "page.json" gives "page.html" and "notes" gives "notes.html". For "page.html" the replacement
// changes nothing, so the name becomes "page.html.html" and differs from the input.
std::string DefaultOutput(const std::string& input) {
    fs::path output(input);
    output.replace_extension(".html");
    if (output == fs::path(input)) output += ".html";
    return output.string();
}

// Looks only at a name given with -o; a name derived from the input is not tested here. The error
// carries the status kRefused.
void RefuseNoFileName(const ConvertOptions& options) {
    if (!options.output) return;
    std::string why = WhyNoFileName(*options.output);
    if (!why.empty()) throw ConvertError(why, kRefused);
}

// The page's path, on a line of its own that no name can split.
void PrintPath(const std::string& output, std::ostream& out) {
    // Cleared so that an old error is not reported as the cause. The flush makes a failed write
    // show now; if the stream fails without setting errno, the message falls back to EIO.
    errno = 0;
    out << Printable(output) << '\n';
    out.flush();
    if (!out)
        throw ConvertError(PathExcerpt(output) + ": the page is written, but standard output failed: " +
                           std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message());
}

}  // namespace

// Accepts decimal digits and at most one of K, M or G: "64K" gives 64 << 10 = 65536, while "", "K"
// and "64KB" are refused. On failure bytes keeps its old value.
bool ParseByteCount(const std::string& text, std::uint64_t& bytes) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop == text.data()) return false;
    int shift = 0;
    if (stop != end) {
        if (stop + 1 != end) return false;
        switch (*stop) {
            case 'K': shift = 10; break;
            case 'M': shift = 20; break;
            case 'G': shift = 30; break;
            default: return false;
        }
    }
    // Tested before the shift, which would drop the high bits. With G the largest number is
    // 17179869183; one more would be 2^64 bytes.
    if (value > (UINT64_MAX >> shift)) return false;
    bytes = value << shift;
    return true;
}

// Expects argv to start at the first argument to parse, and badLimit to be false on entry, as it
// is tested after every argument. It tells the caller that a false return came from the value of
// --max-input.
bool ParseConvertArguments(int argc, char** argv, ConvertOptions& options, bool& badLimit) {
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        // A second -o, or one with no value after it, fails this test and ends in the final else,
        // since it starts with '-'. The value itself may start with '-'. --max-input may be
        // repeated, and the last one counts.
        if (argument == "-o" && i + 1 < argc && !options.output)
            options.output = argv[++i];
        else if (argument == "--max-input" && i + 1 < argc)
            badLimit = !ParseByteCount(argv[++i], options.maxInput);
        else if (!argument.empty() && argument[0] != '-' && options.input.empty())
            options.input = argument;
        else
            return false;
        if (badLimit) return false;
    }
    return !options.input.empty();
}

int ConvertPage(const LoadedModule& module, const ConvertOptions& options, std::ostream& out,
                std::ostream& err) {
    try {
        RefuseNoFileName(options);
        InputFile input = OpenInput(options.input);
        const std::string output = options.output.value_or(DefaultOutput(options.input));
        // Done before the input is read, so a refusal costs no parsing and no work by the module.
        RefuseInputAsTarget(output, input.facts);
        std::string page;
        {
            // The inner block ends the life of the parsed input before the page is written, so the
            // two are not held in memory together for longer than needed.
            json parsed = ParseInput(options.input, ReadInput(input, options.input, options.maxInput));
            CheckFields(parsed, options.input);
            page = BuildPage(module, options.input, parsed);
        }
        bool named = WritePage(output, page, input.facts, out, err);
        // Swapping with an empty string gives the page's memory back; clear() could keep it.
        std::string().swap(page);
        if (named) PrintPath(output, out);
        return kConverted;
    } catch (const ConvertError& error) {
        err << "fmhost convert: " << Printable(error.message()) << '\n';
        return error.status();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, to give a plain message. Both handlers
        // fall through to kFailed, while a ConvertError brings its own status.
        err << "fmhost convert: " << Printable(PathExcerpt(options.input)) << ": out of memory\n";
    } catch (const std::exception& error) {
        err << "fmhost convert: " << Printable(PathExcerpt(options.input) + ": " + error.what()) << '\n';
    }
    return kFailed;
}

}  // namespace fmhost
