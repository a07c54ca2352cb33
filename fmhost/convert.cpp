#include "convert.h"

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>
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

struct VectorFree {
    void operator()(FM_DataVect* vector) const { FMH_DataVect_Free(vector); }
};
struct DataFree {
    void operator()(FM_Data* value) const { FMH_Data_Free(value); }
};

const char* const kKnownFields[] = {"title", "language", "settings", "text", "description"};

// The length of the well-formed UTF-8 character at text[i], or 0.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    return length;
}

// A message quotes names and bytes from the input: it must stay one line of
// text.  Control characters become JSON escapes (U+0000 is "\u0000"), and a
// byte that starts no UTF-8 character becomes "\xHH".
std::string printable(std::string_view text) {
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        std::size_t length = utf8Length(text, i);
        if (length == 0) {
            out += "\\x";
            out += upper[byte >> 4];
            out += upper[byte & 0xF];
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += lower[byte >> 4];
            out += lower[byte & 0xF];
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

void checkFields(const json& input, const std::string& path) {
    if (!input.is_object())
        throw ConvertError(path + ": the input must be a JSON object with \"title\" and \"text\"");
    for (const auto& field : input.items()) {
        bool known = false;
        for (const char* name : kKnownFields) known = known || field.key() == name;
        if (!known)
            throw ConvertError(path + ": unknown field " + quotedExcerpt(field.key()) +
                               " (the fields are title, language, settings, text and description)");
    }
    auto requireText = [&](const char* name, bool required) {
        auto field = input.find(name);
        if (field == input.end()) {
            if (required) throw ConvertError(path + ": " + name + " is missing");
        } else if (!field->is_string()) {
            throw ConvertError(path + ": " + name + " must be a string");
        }
    };
    requireText("title", true);
    requireText("language", false);
    requireText("description", false);
    auto text = input.find("text");
    if (text == input.end()) throw ConvertError(path + ": text is missing");
    if (!text->is_object() || !text->contains("runs"))
        throw ConvertError(path + ": text must be a styled text {\"runs\": [...]}");
    auto settings = input.find("settings");
    if (settings == input.end()) return;
    if (!settings->is_array()) throw ConvertError(path + ": settings must be a list of call requests");
    for (std::size_t i = 0; i < settings->size(); ++i) {
        const json& call = (*settings)[i];
        if (!call.is_object() || !call.contains("call") || call.contains("message") ||
            call.contains("registered"))
            throw ConvertError(path + ": settings[" + std::to_string(i) +
                               "] must be a call request {\"call\": NAME, \"args\": [...]}");
    }
}

// A parameter's error names "args[i]"; the designer wrote it under another name.
std::string renamed(const std::string& message, std::size_t index, const std::string& name) {
    std::string prefix = "args[" + std::to_string(index) + "]";
    return message.compare(0, prefix.size(), prefix) == 0 ? name + message.substr(prefix.size()) : message;
}

// An input field passed to a function, by the name the designer gave it.
struct Argument {
    const json* value;
    std::string field;
};

class PageBuilder {
public:
    PageBuilder(const LoadedModule& module, std::string path) : session_(module), path_(std::move(path)) {}

    void initialise() {
        std::string answer = session_.respond(R"({"message":"init"})");
        if (answer.compare(0, 12, R"({"result":52)") != 0)
            throw ConvertError(path_ + ": the module did not initialise: " + leadingExcerpt(answer));
    }

    void runSetting(const json& request, std::size_t index) {
        std::string where = path_ + ": settings[" + std::to_string(index) + "]";
        std::string answer = session_.respondTo(request);
        if (answer.compare(0, 8, R"({"rc":0,)") == 0) return;
        if (answer.compare(0, 9, R"({"error":)") == 0)
            throw ConvertError(where + ": " + json::parse(answer)["error"].get<std::string>());
        // The result, which a failing handler may still have stored, can be
        // as long as the input: the code says enough.
        std::string code = answer.substr(6, answer.find(',') - 6);
        throw ConvertError(where + ": " + quotedExcerpt(request["call"].get_ref<const std::string&>()) +
                           " failed (code " + code + ")");
    }

    // The text that the function stores for these arguments.
    std::u16string textResult(const std::u16string& name, const std::vector<Argument>& args) {
        int16_t functionId = 0;
        FM_ExternalFunction handler = FMH_Functions_Find(reinterpret_cast<const FM_Unichar*>(name.data()),
                                                         static_cast<uint32_t>(name.size()), &functionId);
        std::string printable(name.begin(), name.end());
        if (!handler) throw ConvertError(path_ + ": the module registered no " + printable);
        std::unique_ptr<FM_DataVect, VectorFree> parameters(FMH_DataVect_Create());
        for (std::size_t i = 0; i < args.size(); ++i) {
            try {
                FMH_DataVect_Append(parameters.get(), makeParameter(*args[i].value, i));
            } catch (const RequestError& error) {
                throw ConvertError(path_ + ": " + renamed(error.message(), i, args[i].field));
            }
        }
        std::unique_ptr<FM_Data, DataFree> result(FMH_Data_CreateResult());
        FMH_Request_Begin(0, 0);
        int16_t rc = FMH_Invoke(handler, functionId, parameters.get(), result.get());
        const FM_Unichar* units = nullptr;
        uint32_t length = 0;
        if (rc != 0 || FMH_Data_StoredText(result.get(), &units, &length) == FMH_RESULT_NONE)
            throw ConvertError(path_ + ": " + printable + " gave no result (code " + std::to_string(rc) +
                               ")");
        return std::u16string(reinterpret_cast<const char16_t*>(units), length);
    }

private:
    Session session_;
    std::string path_;
};

std::u16string buildPage(const LoadedModule& module, const std::string& path, const json& input) {
    PageBuilder builder(module, path);
    builder.initialise();
    auto settings = input.find("settings");
    if (settings != input.end())
        for (std::size_t i = 0; i < settings->size(); ++i) builder.runSetting((*settings)[i], i);

    std::vector<Argument> headerArgs{{&input["title"], "title"}};
    auto language = input.find("language");
    if (language != input.end()) headerArgs.push_back({&*language, "language"});
    std::u16string page = builder.textResult(u"HTMLHeader", headerArgs);
    page += builder.textResult(u"HTMLEncode", {{&input["text"], "text"}});
    page += builder.textResult(u"HTMLFooter", {});
    return page;
}

void appendReference(std::string& out, std::uint32_t value) {
    out += "&#";
    out += std::to_string(value);
    out += ';';
}

void appendUtf8(std::string& out, std::uint32_t c) {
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

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The page's bytes: a character the character set cannot hold, and a lone
// surrogate, which no character set holds, become numeric references.
std::string pageBytes(const std::u16string& page, bool latin1) {
    std::string out;
    out.reserve(page.size() + page.size() / 4);
    for (std::size_t i = 0; i < page.size(); ++i) {
        std::uint32_t c = page[i];
        bool lone = false;
        if (isHighSurrogate(page[i]) && i + 1 < page.size() && isLowSurrogate(page[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (page[i + 1] - 0xDC00);
            ++i;
        } else {
            lone = isHighSurrogate(page[i]) || isLowSurrogate(page[i]);
        }
        if (latin1 ? c <= 0xFF : !lone) {
            if (latin1)
                out += static_cast<char>(c);
            else
                appendUtf8(out, c);
        } else {
            appendReference(out, c);
        }
    }
    return out;
}

bool declaresLatin1(const std::u16string& page) {
    std::size_t head = page.find(u"</head>");
    return page.substr(0, head).find(u"charset=iso-8859-1") != std::u16string::npos;
}

std::string defaultOutput(const std::string& input) {
    fs::path output(input);
    output.replace_extension(".html");
    if (output == fs::path(input)) output += ".html";
    return output.string();
}

}  // namespace

bool parseConvertArguments(int argc, char** argv, ConvertOptions& options) {
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "-o" && i + 1 < argc && options.output.empty())
            options.output = argv[++i];
        else if (!argument.empty() && argument[0] != '-' && options.input.empty())
            options.input = argument;
        else
            return false;
    }
    return !options.input.empty();
}

int convertPage(const LoadedModule& module, const ConvertOptions& options, std::ostream& out,
                std::ostream& err) {
    try {
        std::string bytes = readInputFile(options.input);
        json input = parseInput(options.input, bytes);
        checkFields(input, options.input);
        std::u16string page = buildPage(module, options.input, input);
        std::string output = options.output.empty() ? defaultOutput(options.input) : options.output;
        writePage(output, pageBytes(page, declaresLatin1(page)), out);
        if (output != kStandardOutput) out << output << '\n';
        return 0;
    } catch (const ConvertError& error) {
        err << "fmhost convert: " << printable(error.message()) << '\n';
    } catch (const std::bad_alloc&) {
        err << "fmhost convert: out of memory\n";
    } catch (const std::exception& error) {
        err << "fmhost convert: " << printable(options.input + ": " + error.what()) << '\n';
    }
    return 1;
}

}  // namespace fmhost
