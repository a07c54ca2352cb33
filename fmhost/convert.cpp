#include "convert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "host_control.h"
#include "protocol.h"

namespace fmhost {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// An input or output problem; the message already says where it stands.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct VectorFree {
    void operator()(FM_DataVect* vector) const { FMH_DataVect_Free(vector); }
};
struct DataFree {
    void operator()(FM_Data* value) const { FMH_Data_Free(value); }
};

const char* const kKnownFields[] = {"title", "language", "settings", "text", "description"};

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ConvertError(path + ": cannot read it: " + std::strerror(errno));
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// nlohmann reports the byte offset of the character it stopped at; designers
// want the line and the column (in characters) of that character.
std::string positionOf(const std::string& bytes, std::size_t byteOffset) {
    std::size_t stop = std::min(byteOffset > 0 ? byteOffset - 1 : 0, bytes.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < stop; ++i) {
        if (bytes[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// The length of the well-formed UTF-8 character at text[i], or 0.
std::size_t utf8Length(const std::string& text, std::size_t i) {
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

// nlohmann quotes what it last read, malformed bytes and control characters
// included; the message must stay one line of text.
std::string printable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8Length(text, i);
        if (length == 0 || static_cast<unsigned char>(text[i]) < 0x20) {
            static const char digits[] = "0123456789ABCDEF";
            unsigned char byte = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

// The part of nlohmann's message after its own "[json.exception...] parse error at ...:".
std::string parseErrorReason(const std::string& what) {
    std::size_t at = what.find("parse error");
    std::size_t colon = at == std::string::npos ? std::string::npos : what.find(": ", at);
    return printable(colon == std::string::npos ? what : what.substr(colon + 2));
}

json parseInput(const std::string& path, const std::string& bytes) {
    try {
        return json::parse(bytes);
    } catch (const json::parse_error& error) {
        throw ConvertError(path + ":" + positionOf(bytes, error.byte) + ": " +
                           parseErrorReason(error.what()));
    }
}

void checkFields(const json& input, const std::string& path) {
    if (!input.is_object())
        throw ConvertError(path + ": the input must be a JSON object with \"title\" and \"text\"");
    for (const auto& field : input.items()) {
        bool known = false;
        for (const char* name : kKnownFields) known = known || field.key() == name;
        if (!known)
            throw ConvertError(path + ": unknown field \"" + printable(field.key()) +
                               "\" (the fields are title, language, settings, text and description)");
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

class PageBuilder {
public:
    PageBuilder(const LoadedModule& module, std::string path) : session_(module), path_(std::move(path)) {}

    void initialise() {
        std::string answer = session_.respond(R"({"message":"init"})");
        if (answer.compare(0, 12, R"({"result":52)") != 0)
            throw ConvertError(path_ + ": the module did not initialise: " + answer);
    }

    void runSetting(const json& request, std::size_t index) {
        std::string where = path_ + ": settings[" + std::to_string(index) + "]";
        std::string answer = session_.respond(request.dump());
        json parsed = json::parse(answer, nullptr, false);
        if (parsed.is_object() && parsed.contains("error"))
            throw ConvertError(where + ": " + parsed["error"].get<std::string>());
        if (answer.compare(0, 8, R"({"rc":0,)") != 0)
            throw ConvertError(where + ": " + request["call"].dump() + " failed: " + answer);
    }

    // The text that the function stores for these arguments, each labelled
    // with the input field it came from.
    std::u16string textResult(const std::u16string& name,
                              const std::vector<std::pair<json, std::string>>& args) {
        int16_t functionId = 0;
        FM_ExternalFunction handler = FMH_Functions_Find(reinterpret_cast<const FM_Unichar*>(name.data()),
                                                         static_cast<uint32_t>(name.size()), &functionId);
        std::string printable(name.begin(), name.end());
        if (!handler) throw ConvertError(path_ + ": the module registered no " + printable);
        std::unique_ptr<FM_DataVect, VectorFree> parameters(FMH_DataVect_Create());
        for (std::size_t i = 0; i < args.size(); ++i) {
            try {
                FMH_DataVect_Append(parameters.get(), makeParameter(args[i].first, i));
            } catch (const RequestError& error) {
                throw ConvertError(path_ + ": " + renamed(error.what(), i, args[i].second));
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

    std::vector<std::pair<json, std::string>> headerArgs{{input["title"], "title"}};
    auto language = input.find("language");
    if (language != input.end()) headerArgs.emplace_back(*language, "language");
    std::u16string page = builder.textResult(u"HTMLHeader", headerArgs);
    page += builder.textResult(u"HTMLEncode", {{input["text"], "text"}});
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

// Written beside the target and renamed, so that a failed write leaves no
// half page and an older page stays as it was.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
    fs::path partial = path;
    partial += ".part";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        if (file) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            std::string reason = std::strerror(errno);
            fs::remove(partial, error);
            throw ConvertError(path.string() + ": cannot write it: " + reason);
        }
    }
    fs::rename(partial, path, error);
    if (error) {
        fs::remove(partial, error);
        throw ConvertError(path.string() + ": cannot write it: " + error.message());
    }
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
        std::string bytes = readFile(options.input);
        json input = parseInput(options.input, bytes);
        checkFields(input, options.input);
        std::u16string page = buildPage(module, options.input, input);
        std::string output = options.output.empty() ? defaultOutput(options.input) : options.output;
        writeFile(output, pageBytes(page, declaresLatin1(page)));
        out << output << '\n';
        return 0;
    } catch (const ConvertError& error) {
        err << "fmhost convert: " << error.what() << '\n';
    } catch (const std::bad_alloc&) {
        err << "fmhost convert: out of memory\n";
    } catch (const std::exception& error) {
        err << "fmhost convert: " << options.input << ": " << error.what() << '\n';
    }
    return 1;
}

}  // namespace fmhost
