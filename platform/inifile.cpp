/*
 * Holds an INI file in memory as leading lines plus sections of Line records, answers typed reads,
 * applies writes and renders the result back to text. FromText splits the text at LF, drops a
 * trailing CR, and sorts each trimmed line into a section header, a key line or a line kept as
 * text; FromFile and SaveToFile wrap it with a whole-file read and an atomic write. Each Section
 * keeps its lines in file order, an index from lower-cased key to line position, and afterLastKey,
 * where WriteString inserts new keys. Reads go through ReadRaw, FindSection and FindKey, and the
 * typed readers interpret the raw value.
 */
#include "platform/inifile.h"

#include <cstring>

#include "platform/readfile.h"

namespace platform {
namespace {

// LF is not a blank because lines are already split at it; a CR in the middle of a line is removed
// only at the ends.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII only: bytes of multi-byte UTF-8 characters pass unchanged, so names match without regard
// to case only for A to Z.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerName(std::string_view a) {
    std::string s(a);
    for (char& c : s) c = Lower(c);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A value may never break the line structure of the file.
std::string OneLine(std::string_view v) {
    std::string s(v);
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    Section* current = nullptr;
    std::size_t pos = 0;
    // Editors on other systems put a UTF-8 byte-order mark in front; it is
    // no part of the first line, and ToText never writes one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        // Text ending in LF gives no empty last line (for "a\n", pos becomes 2, the size), so
        // reading and writing again adds no line.
        pos = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string_view t = Trim(raw);

        // Text after the ']' is ignored, so "[ Main ] ;x" opens section "Main"; a '[' with no ']'
        // falls through and is handled as a key or a kept line.
        if (t.size() >= 2 && t.front() == '[') {
            const std::size_t close = t.find(']');
            if (close != std::string_view::npos) {
                const std::string_view name = Trim(t.substr(1, close - 1));
                // A repeated header reuses the first section, so its keys join that one.
                current = ini.FindSection(name);
                if (!current) {
                    ini.sections_.emplace_back();
                    current = &ini.sections_.back();
                    current->name = std::string(name);
                }
                continue;
            }
        }
        const std::size_t eq = t.find('=');
        const bool comment = !t.empty() && (t.front() == ';' || t.front() == '#');
        // A key needs an open section and a non-empty name, so "=v" and lines before the first
        // header are kept as text.
        if (current && !comment && eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty()) {
            const std::string_view key = Trim(t.substr(0, eq));
            // A repeated key gets no Line at all, so it disappears when the file is written; a new
            // key is appended, which leaves every indexed key before afterLastKey.
            if (!FindKey(*current, key))
                AddKey(*current, std::string(key), std::string(Trim(t.substr(eq + 1))), current->lines.size());
        } else if (current) {
            Line line;
            // The untrimmed line is kept, so indentation of comments survives a rewrite.
            line.value = std::string(raw);
            current->lines.push_back(std::move(line));
        } else {
            ini.leading_.emplace_back(raw);
        }
    }
    return ini;
}

IniFile IniFile::FromFile(const std::string& path, bool* readable, std::string* problem) {
    const FileBytes read = ReadRegularFile(path, MaxFileBytes);
    if (readable) *readable = read.ok;
    // Empty both on success and for a missing file; only other failures get a text.
    if (problem) *problem = read.ok || read.missing ? std::string() : FileProblemText(path, read);
    if (!read.ok) return IniFile();
    return FromText(read.bytes);
}

std::string IniFile::ToText() const {
    std::string out;
    bool lastBlank = false;
    auto put = [&](const std::string& l) {
        out += l;
        out += '\n';
        lastBlank = Trim(l).empty();
    };
    for (const std::string& l : leading_) put(l);
    for (const Section& s : sections_) {
        // The separating blank line is added only when the previous line written was not already
        // blank, so repeated round trips do not pile up blank lines.
        if (&s != &sections_.front() && !lastBlank) put("");
        put("[" + s.name + "]");
        for (const Line& l : s.lines) put(l.isKey ? l.key + "=" + l.value : l.value);
    }
    return out;
}

bool IniFile::SaveToFile(const std::string& path, std::string* error) const {
    FileWriteError e;
    if (WriteFileAtomically(path, ToText(), &e)) return true;
    if (error) *error = ErrnoText(e.error);
    return false;
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
    for (Section& s : sections_)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    for (const Section& s : sections_)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

const IniFile::Line* IniFile::FindKey(const Section& s, std::string_view key) {
    const auto it = s.index.find(LowerName(key));
    // Positions stay valid because new keys go in at afterLastKey, which moves only the non-key
    // lines after it.
    return it == s.index.end() ? nullptr : &s.lines[it->second];
}

void IniFile::AddKey(Section& s, std::string key, std::string value, std::size_t at) {
    Line l;
    l.isKey = true;
    l.key = std::move(key);
    l.value = std::move(value);
    // emplace never replaces an existing entry; WriteString and FromText check for the key first.
    s.index.emplace(LowerName(l.key), at);
    s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
    s.afterLastKey = at + 1;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return ReadRaw(section, key).has_value();
}

std::optional<std::string> IniFile::ReadRaw(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return std::nullopt;
    const Line* l = FindKey(*s, key);
    if (!l) return std::nullopt;
    return l->value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, const std::string& def) const {
    std::optional<std::string> v = ReadRaw(section, key);
    if (!v) return def;
    std::string& s = *v;
    // The quotes come off only when both ends match: "'abc'" gives abc, while a value starting
    // with a double quote and ending with a single one is returned whole.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

std::optional<std::int64_t> IniFile::ParseInteger(std::string_view text) {
    std::string_view t = Trim(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // No valid value has more than 19 digits, so longer text (even with leading zeros) is refused
    // before the loop.
    if (t.empty() || t.size() > 19) return std::nullopt;
    // Accumulate towards the negative side, which holds one more value.
    std::int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        // Refuses a step that would fall below INT64_MIN: "9223372036854775808" reaches exactly
        // INT64_MIN, which is kept for "-" and refused at the check below without it.
        if (v < (INT64_MIN + d) / 10) return std::nullopt;
        v = v * 10 - d;
    }
    if (!negative) {
        if (v == INT64_MIN) return std::nullopt;
        v = -v;
    }
    return v;
}

std::int64_t IniFile::ReadInt64(std::string_view section, std::string_view key, std::int64_t def) const {
    const std::optional<std::string> v = ReadRaw(section, key);
    if (!v) return def;
    const std::optional<std::int64_t> n = ParseInteger(*v);
    return n ? *n : def;
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
    // INT64_MIN stands for missing or bad text; it lies outside 32 bits, so such values give def
    // as well.
    const std::int64_t v = ReadInt64(section, key, INT64_MIN);
    if (v < INT32_MIN || v > INT32_MAX) return def;
    return static_cast<std::int32_t>(v);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const std::optional<std::string> v = ReadRaw(section, key);
    if (!v || v->empty()) return def;
    // Only the first character counts: "10" reads as true, "true" as false.
    return v->front() == '1';
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Section* s = FindSection(section);
    if (!s) {
        sections_.emplace_back();
        s = &sections_.back();
        s->name = std::string(Trim(section));
    }
    std::string v(Trim(OneLine(value)));
    // Looked up through the index directly because the line must be changed in place.
    const auto it = s->index.find(LowerName(key));
    if (it != s->index.end())
        s->lines[it->second].value = std::move(v);
    else
        AddKey(*s, std::string(Trim(key)), std::move(v), s->afterLastKey);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::EraseSection(std::string_view section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (SameName(it->name, section)) {
            // Only the first match goes; FromText merges repeated headers, so a parsed file holds
            // at most one.
            sections_.erase(it);
            return;
        }
    }
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> out;
    for (const Section& s : sections_) out.push_back(s.name);
    return out;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
    std::vector<std::string> out;
    if (const Section* s = FindSection(section))
        for (const Line& l : s->lines)
            if (l.isKey) out.push_back(l.key);
    return out;
}

}  // namespace platform
