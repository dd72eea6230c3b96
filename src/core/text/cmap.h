// Character codes, and the CMaps that say how a font's bytes split into codes and what they stand for.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvelo {

// A character code: its bytes taken as a big-endian number, and how many there were.
struct CharacterCode
{
    std::uint32_t value = 0;
    std::size_t length = 0;

    std::uint64_t key() const { return std::uint64_t(length) << 32 | value; }
    std::string bytes() const
    {
        std::string bytes;
        for (std::size_t at = length; at-- > 0;)
            bytes += char(value >> (8 * at));
        return bytes;
    }
};

// The code of bytes, all of them taken as one code.
CharacterCode codeOf(std::string_view bytes);

// What a CMap says about codes: their lengths (codespacerange) and the text they stand for
// (bfchar, bfrange with a first destination or an array of them).
class CMap
{
public:
    static CMap parse(const std::string &data);

    bool hasCodeSpace() const { return !m_codeSpace.empty(); }
    // The codes it gives a text for, a range's codes up to maxCodes of them in all.
    std::vector<CharacterCode> mappedCodes(std::size_t maxCodes = 65536) const;
    // The code at the start of bytes; its length is 0 when no range of the code space holds it.
    CharacterCode codeAt(std::string_view bytes) const;
    std::optional<QString> textOf(CharacterCode code) const;

private:
    struct CodeRange
    {
        std::string low, high; // bytes of equal length
    };
    struct TextRange
    {
        CharacterCode first;
        std::uint32_t last = 0;
        QString firstText;             // for the form <lo> <hi> <text>: its last unit counts up
        std::vector<QString> texts;    // for the form <lo> <hi> [<text> …]
    };

    void addRange(const std::string &low, const std::string &high, QString firstText, std::vector<QString> texts);

    std::vector<CodeRange> m_codeSpace;
    std::unordered_map<std::uint64_t, QString> m_characters;
    std::vector<TextRange> m_ranges; // sorted by their first code's key
};

} // namespace tarvelo
