// INI-style text files held in memory: read, query, update, write in one go.
//
// Format: UTF-8 text, read with or without a byte-order mark in front (never
// written with one). A line "[name]" opens a section; a line "key=value" inside
// a section holds one value. Section and key names are matched without regard
// to ASCII letter case; blanks around names and values are ignored. Every other line
// (comments, blank lines, lines without "=") is kept as it stands, so a file
// that is read, changed and written again keeps everything the program does
// not touch, in its order.
//
// A file with a repeated section or key is read as if the first occurrence
// held everything: keys of a repeated section join the first one, and of a
// repeated key the first value counts and the later ones are dropped when the
// file is written again.
//
// Threading: an IniFile is a plain value; use one from one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/atomicfile.h"

namespace platform {

class IniFile {
  public:
    IniFile() = default;

    // Parses text; never fails (lines it cannot understand are kept as text).
    static IniFile FromText(std::string_view text);

    // Reads a file (a regular file of at most MaxFileBytes, through
    // ReadRegularFile: a FIFO, a device or a folder is refused at once). A
    // file that does not exist or cannot be read gives an empty IniFile;
    // *readable (when given) tells whether the file could be read, and
    // *problem (when given) why not: "" for a file that does not exist,
    // otherwise path and reason as one line.
    static constexpr std::size_t MaxFileBytes = 16u << 20;
    static IniFile FromFile(const std::string& path, bool* readable = nullptr, std::string* problem = nullptr);

    // The file's text: LF line ends, sections in their order, a blank line
    // between sections.
    std::string ToText() const;

    // Writes ToText() to path with WriteFileAtomically, so the file on disk is
    // either the old one or the new one (a symbolic link is written through).
    // Returns false and sets *error to the system's description on failure.
    bool SaveToFile(const std::string& path, std::string* error) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // The value as stored (blanks around it removed), or nothing when missing.
    std::optional<std::string> ReadRaw(std::string_view section, std::string_view key) const;

    // String: the value, with one matching pair of enclosing double or single
    // quotes removed; def when the key is missing.
    std::string ReadString(std::string_view section, std::string_view key, const std::string& def) const;

    // Integer: decimal digits with an optional sign, within 32 bits; def when
    // the key is missing or the value is anything else.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
    // The same within 64 bits.
    std::int64_t ReadInt64(std::string_view section, std::string_view key, std::int64_t def) const;

    // Boolean: def when missing or empty; otherwise true exactly when the
    // first character is "1".
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Sets a value. An existing key keeps its place (and the spelling of its
    // name); a new key goes after the last key of its section; a new section
    // goes at the end. Line breaks in a value are replaced by blanks so that a
    // value can never start a new line of the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"

    // Removes the section with all its lines; nothing happens when missing.
    void EraseSection(std::string_view section);

    // Names as spelled in the file, in file order.
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

    // Strict parsers used by the readers above (exposed for tests).
    static std::optional<std::int64_t> ParseInteger(std::string_view text);

  private:
    struct Line {
        bool isKey = false;
        std::string key;    // isKey: the name as spelled
        std::string value;  // isKey: the value; otherwise the whole line
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
        // Lower-case key -> index in lines. Keys are only ever inserted after
        // the last key, so indexed positions never move.
        std::unordered_map<std::string, std::size_t> index;
        std::size_t afterLastKey = 0;
    };

    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    static const Line* FindKey(const Section& s, std::string_view key);
    static void AddKey(Section& s, std::string key, std::string value, std::size_t at);

    std::vector<std::string> leading_;  // lines before the first section
    std::vector<Section> sections_;
};

}  // namespace platform
