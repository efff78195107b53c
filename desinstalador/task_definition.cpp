#include "task_definition.h"

#include <set>
#include <utility>

#include "base/text.h"

namespace {

Error bad(const std::string& what) { return Error::keyed("badTaskDefinition", "definicao de tarefa invalida: " + what); }

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

Result<std::u32string> decodeUtf16(std::string_view b, bool little) {
    if (b.size() % 2 != 0) return fail(bad("codificacao invalida"));
    const auto unit = [&](std::size_t i) {
        const auto lo = static_cast<unsigned char>(b[little ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(b[little ? i + 1 : i]);
        return static_cast<char32_t>(lo | (hi << 8));
    };
    std::u32string out;
    out.reserve(b.size() / 2);
    for (std::size_t i = 0; i < b.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xDC00 && c <= 0xDFFF) return fail(bad("codificacao invalida"));
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= b.size()) return fail(bad("codificacao invalida"));
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return fail(bad("codificacao invalida"));
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        out += c;
    }
    return out;
}

Result<std::u32string> decodeUtf8Strict(std::string_view b) {
    std::u32string out;
    out.reserve(b.size());
    for (std::size_t i = 0; i < b.size();) {
        const auto lead = static_cast<unsigned char>(b[i]);
        const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > b.size()) return fail(bad("codificacao invalida"));
        char32_t c = n == 1 ? lead : lead & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto next = static_cast<unsigned char>(b[i + k]);
            if ((next & 0xC0) != 0x80) return fail(bad("codificacao invalida"));
            c = (c << 6) | (next & 0x3F);
        }
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return fail(bad("codificacao invalida"));
        out += c;
        i += n;
    }
    return out;
}

// As the Task Scheduler and XML readers tell: a byte-order mark, else the
// first "<" in UTF-16, else UTF-8.
Result<std::u32string> decode(std::string_view b) {
    Result<std::u32string> text;
    if (b.starts_with("\xFF\xFE")) text = decodeUtf16(b.substr(2), true);
    else if (b.starts_with("\xFE\xFF")) text = decodeUtf16(b.substr(2), false);
    else if (b.starts_with("\xEF\xBB\xBF")) text = decodeUtf8Strict(b.substr(3));
    else if (b.starts_with(std::string_view("<\0", 2))) text = decodeUtf16(b, true);
    else if (b.starts_with(std::string_view("\0<", 2))) text = decodeUtf16(b, false);
    else text = decodeUtf8Strict(b);
    if (!text) return text;
    for (char32_t c : *text) {
        if (!isXmlChar(c)) return fail(bad("caractere fora do XML"));
    }
    return text;
}

bool isSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameStart(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool isNameChar(char32_t c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7; }

std::size_t utf16Units(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// Where an element stands in the one path that counts.
enum class Place { Other, Task, Actions, Exec, Command, Arguments };

struct Element {
    std::u32string name;     // as written, prefix included
    std::size_t namespaces;  // declarations in scope before this element's own
    Place place;
};

class Reader {
public:
    explicit Reader(std::u32string_view s) : s_(s) {}

    Result<std::vector<std::string>> commands() {
        if (const Status st = misc(); !st) return fail(st.error());
        if (!at(U"<")) return fail(bad("sem elemento raiz"));
        do {
            if (const Status st = content(); !st) return fail(st.error());
        } while (!stack_.empty());
        if (const Status st = misc(); !st) return fail(st.error());
        if (pos_ != s_.size()) return fail(bad("conteudo depois do elemento raiz"));
        return std::move(commands_);
    }

private:
    bool at(std::u32string_view lit) const { return s_.substr(pos_).starts_with(lit); }

    Error malformed() const { return bad("XML malformado perto do caractere " + std::to_string(pos_)); }

    // One more unit in a value: the bound holds for every value alike.
    Status grow(std::size_t& units, char32_t c) const {
        units += utf16Units(c);
        if (units > kMaxTaskValueUnits) {
            return fail(bad("valor longo demais (mais de " + std::to_string(kMaxTaskValueUnits) + " unidades)"));
        }
        return {};
    }

    bool skipSpace() {
        const std::size_t from = pos_;
        while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
        return pos_ != from;
    }

    // Comments, processing instructions and white space around the root.
    Status misc() {
        for (;;) {
            skipSpace();
            if (at(U"<!--")) {
                if (const Status st = comment(); !st) return st;
            } else if (at(U"<?")) {
                if (const Status st = instruction(); !st) return st;
            } else if (at(U"<!")) {
                return fail(bad("DTD nao aceita"));
            } else {
                return {};
            }
        }
    }

    Status skipUntil(std::u32string_view end, std::u32string_view forbidden = {}) {
        std::size_t units = 0;
        while (!at(end)) {
            if (pos_ >= s_.size()) return fail(bad("definicao incompleta"));
            if (!forbidden.empty() && at(forbidden)) return fail(malformed());
            if (const Status st = grow(units, s_[pos_]); !st) return st;
            ++pos_;
        }
        pos_ += end.size();
        return {};
    }

    Status comment() {
        pos_ += 4;
        return skipUntil(U"-->", U"--");
    }

    Status instruction() {
        pos_ += 2;
        return skipUntil(U"?>");
    }

    Result<std::u32string> name() {
        std::u32string n;
        std::size_t units = 0;
        if (pos_ >= s_.size() || !isNameStart(s_[pos_])) return fail(malformed());
        while (pos_ < s_.size() && isNameChar(s_[pos_])) {
            if (const Status st = grow(units, s_[pos_]); !st) return fail(st.error());
            n += s_[pos_++];
        }
        return n;
    }

    // "&...;" at pos_, appended to `out`.
    Status reference(std::u32string& out, std::size_t& units) {
        const std::size_t semi = s_.find(U';', pos_);
        if (semi == std::u32string_view::npos || semi - pos_ > 12) return fail(malformed());
        const std::u32string_view ref = s_.substr(pos_ + 1, semi - pos_ - 1);
        char32_t c = 0;
        if (ref == U"lt") c = '<';
        else if (ref == U"gt") c = '>';
        else if (ref == U"amp") c = '&';
        else if (ref == U"apos") c = '\'';
        else if (ref == U"quot") c = '"';
        else if (ref.starts_with(U"#")) {
            const bool hex = ref.starts_with(U"#x");
            const std::u32string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) return fail(malformed());
            for (char32_t d : digits) {
                const int v = d >= '0' && d <= '9' ? int(d - '0')
                              : hex && d >= 'a' && d <= 'f' ? int(d - 'a' + 10)
                              : hex && d >= 'A' && d <= 'F' ? int(d - 'A' + 10)
                                                            : -1;
                if (v < 0) return fail(malformed());
                c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
                if (c > 0x10FFFF) return fail(malformed());
            }
            if (!isXmlChar(c)) return fail(bad("caractere fora do XML"));
        } else {
            return fail(bad("entidade desconhecida"));
        }
        pos_ = semi + 1;
        out += c;
        return grow(units, c);
    }

    Result<std::u32string> attributeValue() {
        const char32_t quote = pos_ < s_.size() ? s_[pos_] : 0;
        if (quote != '"' && quote != '\'') return fail(malformed());
        ++pos_;
        std::u32string value;
        std::size_t units = 0;
        for (;;) {
            if (pos_ >= s_.size()) return fail(bad("definicao incompleta"));
            const char32_t c = s_[pos_];
            if (c == quote) break;
            if (c == '<') return fail(malformed());
            if (c == '&') {
                if (const Status st = reference(value, units); !st) return fail(st.error());
                continue;
            }
            if (const Status st = grow(units, c); !st) return fail(st.error());
            value += isSpace(c) ? U' ' : c;
            ++pos_;
        }
        ++pos_;
        return value;
    }

    Result<std::u32string> namespaceOf(const std::u32string& qname, std::u32string& local) const {
        const std::size_t colon = qname.find(U':');
        std::u32string prefix;
        local = qname;
        if (colon != std::u32string::npos) {
            prefix = qname.substr(0, colon);
            local = qname.substr(colon + 1);
            if (prefix.empty() || local.empty() || local.find(U':') != std::u32string::npos) return fail(malformed());
            if (prefix == U"xml") return std::u32string(U"http://www.w3.org/XML/1998/namespace");
        }
        for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
            if (it->first == prefix) return it->second;
        }
        if (!prefix.empty()) return fail(bad("prefixo sem espaco de nomes"));
        return std::u32string();
    }

    Place placeOf(const std::u32string& ns, const std::u32string& local) const {
        const Place parent = stack_.empty() ? Place::Other : stack_.back().place;
        static const std::u32string task = decodeUtf8(kTaskNamespace);
        if (ns != task) return Place::Other;
        if (stack_.empty()) return local == U"Task" ? Place::Task : Place::Other;
        if (parent == Place::Task && local == U"Actions") return Place::Actions;
        if (parent == Place::Actions && local == U"Exec") return Place::Exec;
        if (parent == Place::Exec && local == U"Command") return Place::Command;
        if (parent == Place::Exec && local == U"Arguments") return Place::Arguments;
        return Place::Other;
    }

    Status startTag() {
        ++pos_;
        Result<std::u32string> qname = name();
        if (!qname) return fail(qname.error());
        const std::size_t scope = namespaces_.size();
        std::set<std::u32string> seen;
        bool empty = false;
        for (;;) {
            const bool spaced = skipSpace();
            if (at(U"/>")) {
                empty = true;
                pos_ += 2;
                break;
            }
            if (at(U">")) {
                ++pos_;
                break;
            }
            if (!spaced) return fail(malformed());
            Result<std::u32string> attribute = name();
            if (!attribute) return fail(attribute.error());
            skipSpace();
            if (!at(U"=")) return fail(malformed());
            ++pos_;
            skipSpace();
            Result<std::u32string> value = attributeValue();
            if (!value) return fail(value.error());
            if (!seen.insert(*attribute).second) return fail(bad("atributo repetido"));
            if (*attribute == U"xmlns") {
                namespaces_.emplace_back(U"", std::move(*value));
            } else if (attribute->starts_with(U"xmlns:")) {
                if (value->empty() || attribute->size() == 6) return fail(malformed());
                namespaces_.emplace_back(attribute->substr(6), std::move(*value));
            }
        }
        std::u32string local;
        Result<std::u32string> ns = namespaceOf(*qname, local);
        if (!ns) return fail(ns.error());
        const Place place = placeOf(*ns, local);
        if (stack_.empty() && place != Place::Task) return fail(bad("a raiz nao e Task do espaco de nomes das tarefas"));
        if (!stack_.empty() && (stack_.back().place == Place::Command || stack_.back().place == Place::Arguments)) {
            return fail(bad("elemento dentro de Command ou Arguments"));
        }
        if (stack_.size() >= kMaxTaskDepth) return fail(bad("profundidade acima de " + std::to_string(kMaxTaskDepth)));
        if (const Status st = enter(place); !st) return st;
        if (empty) {
            namespaces_.resize(scope);
            leave(place);
            return {};
        }
        stack_.push_back({std::move(*qname), scope, place});
        return {};
    }

    Status enter(Place place) {
        if (place == Place::Exec) {
            program_.clear();
            arguments_.clear();
            hasCommand_ = hasArguments_ = false;
        } else if (place == Place::Command || place == Place::Arguments) {
            bool& seen = place == Place::Command ? hasCommand_ : hasArguments_;
            if (seen) return fail(bad("Command ou Arguments repetido"));
            seen = true;
        }
        return {};
    }

    void leave(Place place) {
        if (place != Place::Exec) return;
        std::string line = encodeUtf8(program_);
        if (!line.empty() && line.front() != '"') line = "\"" + line + "\"";
        if (!arguments_.empty()) line += " " + encodeUtf8(arguments_);
        commands_.push_back(std::move(line));
    }

    Status endTag() {
        pos_ += 2;
        Result<std::u32string> qname = name();
        if (!qname) return fail(qname.error());
        skipSpace();
        if (!at(U">") || stack_.empty() || stack_.back().name != *qname) return fail(malformed());
        ++pos_;
        const Element& e = stack_.back();
        namespaces_.resize(e.namespaces);
        const Place place = e.place;
        stack_.pop_back();
        leave(place);
        return {};
    }

    // Text kept only where it is the program or its arguments.
    std::u32string* textTarget() {
        const Place place = stack_.back().place;
        if (place == Place::Command) return &program_;
        if (place == Place::Arguments) return &arguments_;
        return nullptr;
    }

    Status keep(std::u32string_view text) {
        std::u32string* target = textTarget();
        if (!target) return {};
        std::size_t units = 0;
        for (char32_t c : *target) units += utf16Units(c);
        for (char32_t c : text) {
            if (const Status st = grow(units, c); !st) return st;
        }
        *target += text;
        return {};
    }

    Status text() {
        std::u32string run;
        std::size_t units = 0;
        while (pos_ < s_.size() && s_[pos_] != '<') {
            const char32_t c = s_[pos_];
            if (c == '&') {
                if (const Status st = reference(run, units); !st) return st;
                continue;
            }
            if (const Status st = grow(units, c); !st) return st;
            ++pos_;
            if (c == '\r') {
                if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
                run += U'\n';
            } else {
                run += c;
            }
        }
        return keep(run);
    }

    Status cdata() {
        pos_ += 9;
        const std::size_t from = pos_;
        if (const Status st = skipUntil(U"]]>"); !st) return st;
        return keep(s_.substr(from, pos_ - 3 - from));
    }

    // One node inside the root (or the root's own start tag).
    Status content() {
        if (at(U"<!--")) return comment();
        if (at(U"<![CDATA[")) return stack_.empty() ? fail(malformed()) : cdata();
        if (at(U"<?")) return instruction();
        if (at(U"</")) return endTag();
        if (at(U"<!")) return fail(bad("DTD nao aceita"));
        if (at(U"<")) return startTag();
        if (pos_ >= s_.size()) return fail(bad("definicao incompleta"));
        return text();
    }

    std::u32string_view s_;
    std::size_t pos_ = 0;
    std::vector<Element> stack_;
    std::vector<std::pair<std::u32string, std::u32string>> namespaces_;  // prefix, URI; innermost last
    std::u32string program_, arguments_;
    bool hasCommand_ = false, hasArguments_ = false;
    std::vector<std::string> commands_;
};

}  // namespace

Result<std::vector<std::string>> taskExecCommands(std::string_view definition) {
    if (definition.size() > kMaxTaskDefinitionBytes) return fail(bad("maior que 1 MiB"));
    const Result<std::u32string> text = decode(definition);
    if (!text) return fail(text.error());
    return Reader(*text).commands();
}

std::size_t taskDefinitionUnits(std::string_view definition) {
    if (definition.starts_with("\xFF\xFE") || definition.starts_with("\xFE\xFF")) return (definition.size() - 2) / 2;
    if (definition.starts_with(std::string_view("<\0", 2)) || definition.starts_with(std::string_view("\0<", 2))) {
        return definition.size() / 2;
    }
    if (definition.starts_with("\xEF\xBB\xBF")) definition.remove_prefix(3);
    return utf8ToUtf16(definition).size();
}
