/*
 * Turns registry text into a RegistryTree and back. parseRegistryText splits the text at LF, drops
 * a trailing CR, requires the header on line one and then remembers the latest key line as the
 * current key, so every value line after it is written into that key. A LineParser made for each
 * line moves a cursor over the quoted name, the '=' and the quoted value, and turns any problem
 * into a RegistryError naming the source and the line number. formatRegistryText writes the header
 * and then every key depth-first through formatKey, whose quote applies the same escapes that
 * quoted undoes.
 */
#include "platform/registry/registry_text_format.h"

#include "platform/registry/registry_error.h"

namespace platform::registry {
namespace {

// Holds one line and a cursor pos_ that starts at 0; each helper checks the character at the
// cursor and moves past it, so a value line is read left to right.
class LineParser {
public:
    LineParser(std::string_view line, const std::string& source, size_t number)
        : line_(line), source_(source), number_(number) {}

    [[noreturn]] void fail(const std::string& why) const {
        throw RegistryError("registry file " + source_ + ", line " + std::to_string(number_) + ": " + why);
    }

    // Reads a double-quoted, escaped text starting at pos_.
    std::string quoted() {
        if (pos_ >= line_.size() || line_[pos_] != '"') fail("expected '\"'");
        std::string text;
        for (++pos_; pos_ < line_.size(); ++pos_) {
            char c = line_[pos_];
            if (c == '"') {
                ++pos_;
                return text;
            }
            if (c != '\\') {
                text += c;
                continue;
            }
            // A backslash as the line's last character leaves the loop and is reported as
            // unterminated text.
            if (++pos_ >= line_.size()) break;
            switch (line_[pos_]) {
                case '\\': text += '\\'; break;
                case '"': text += '"'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                default: fail(std::string("unknown escape \\") + line_[pos_]);
            }
        }
        // Reached only when the line ends before a closing quote.
        fail("unterminated quoted text");
    }

    void expect(char c) {
        if (pos_ >= line_.size() || line_[pos_] != c) fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    void expectEnd() const {
        if (pos_ != line_.size()) fail("unexpected text after the value");
    }

    bool at(char c) const { return pos_ < line_.size() && line_[pos_] == c; }
    void skip() { ++pos_; }

private:
    std::string_view line_;
    // A reference, so the string passed in must outlive the parser; parseRegistryText passes its
    // own argument.
    const std::string& source_;
    size_t number_;
    size_t pos_ = 0;
};

// The inverse of quoted: the text a"b becomes "a\"b" with the surrounding quotes added.
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + '"';
}

// Writes the key line, then the default value as @, then the named values and the subkeys in the
// order of their folded names, which is case-insensitive order; each child's path is this path
// plus '\' and the child's spelling, so parents always come before their children.
void formatKey(const RegistryKeyNode& node, const std::string& path, std::string& out) {
    out += '[' + path + "]\n";
    if (node.defaultValue) out += "@=" + quote(*node.defaultValue) + '\n';
    // Writes entry.first, the name as first written, not the folded map key.
    for (const auto& [folded, entry] : node.values) out += quote(entry.first) + '=' + quote(entry.second) + '\n';
    for (const auto& [folded, child] : node.subkeys) formatKey(*child, path + '\\' + child->name, out);
}

}  // namespace

RegistryTree parseRegistryText(std::string_view text, const std::string& source) {
    RegistryTree tree;
    if (text.empty()) return tree;  // a file created empty holds no keys yet
    std::string currentKey;
    bool inKey = false;
    size_t number = 0;
    size_t start = 0;
    // When the text ends with LF, start reaches text.size() and the loop stops, so no empty last
    // line is counted.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited with CR LF line ends
        ++number;
        LineParser parser(line, source, number);
        // The tree refuses names and values no file of ours holds; report them with the line.
        auto apply = [&](auto&& change) {
            try {
                change();
            } catch (const RegistryError& error) {
                // Prefixes the tree's message with the file name and line number.
                parser.fail(error.what());
            }
        };
        // The header is checked before the blank and comment rules, so an empty or ';' first line
        // is an error.
        if (number == 1) {
            if (line != kRegistryHeader) parser.fail("not a registry file (expected \"" + std::string(kRegistryHeader) + "\")");
            continue;
        }
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // Rejects "[]" and any line that lacks a closing ']'; "[a]" is the shortest key line
            // accepted.
            if (line.back() != ']' || line.size() < 3) parser.fail("damaged key line");
            currentKey = std::string(line.substr(1, line.size() - 2));
            // Creating the key here keeps a key that has no values, and the tree checks its names.
            apply([&] { tree.createKey(currentKey); });
            inKey = true;
            continue;
        }
        if (!inKey) parser.fail("value outside of a key");
        std::string name;
        // The default value keeps name empty, which tree.write takes to mean the default value.
        if (parser.at('@')) {
            parser.skip();
        } else {
            name = parser.quoted();
            // An empty quoted name would otherwise land on the default value as well.
            if (name.empty()) parser.fail("empty value name (the default value is written @)");
        }
        parser.expect('=');
        std::string value = parser.quoted();
        parser.expectEnd();
        apply([&] { tree.write(currentKey, name, value); });
    }
    return tree;
}

std::string formatRegistryText(const RegistryTree& tree) {
    std::string out = std::string(kRegistryHeader) + '\n';
    // The root itself gets no key line; its children start the paths.
    for (const auto& [folded, child] : tree.root().subkeys) formatKey(*child, child->name, out);
    return out;
}

}  // namespace platform::registry
