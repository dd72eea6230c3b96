// Reading CMaps: code space ranges, bfchar and bfrange.
#include "text/cmap.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <memory>

namespace tarvelo {

namespace {

// Parses a CMap into code space ranges, single characters and text ranges, then answers lookups
// from them. parse() collects string and array operands until a keyword says what they were, and
// sorts the text ranges at the end, which the binary search in textOf() depends on. codeAt() cuts
// the next code off a byte string by the code space, and textOf() gives that code's text, with
// single characters taking precedence over ranges.
QString fromUtf16BigEndian(const std::string &bytes)
{
    QString text;
    // Two bytes make one unit, so 00 41 gives "A"; an odd byte at the end is dropped.
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
        text += QChar(char16_t((std::uint8_t(bytes[at]) << 8) | std::uint8_t(bytes[at + 1])));
    return text;
}

} // namespace

// The length is kept beside the value because <41> and <0041> are different codes with the same
// number; key() puts it in the upper half to hold them apart. Beyond four bytes the value holds
// just the last four.
CharacterCode codeOf(std::string_view bytes)
{
    CharacterCode code{0, bytes.size()};
    for (const char byte : bytes)
        code.value = code.value << 8 | std::uint8_t(byte);
    return code;
}

CMap CMap::parse(const std::string &data)
{
    // Operands between "begin…" and "end…" keywords: strings, or arrays of strings.
    struct Operand
    {
        std::string string;
        std::vector<QString> array;
    };
    CMap cmap;
    std::vector<Operand> operands;
    std::optional<std::vector<QString>> array;
    auto input = std::make_shared<BufferInputSource>("CMap", data);
    QPDFTokenizer tokenizer;
    for (;;) {
        // The position before the read shows below whether a bad token consumed anything; without
        // that test the loop could stay at one spot for good.
        const qpdf_offset_t before = input->tell();
        const QPDFTokenizer::Token token = tokenizer.readToken(input, "CMap", true);
        const QPDFTokenizer::token_type_e type = token.getType();
        // A comment at the very end reads as a bad token that takes nothing in.
        if (type == QPDFTokenizer::tt_eof || (type == QPDFTokenizer::tt_bad && input->tell() == before))
            break;
        if (type == QPDFTokenizer::tt_array_open) {
            array.emplace();
        } else if (type == QPDFTokenizer::tt_array_close && array) {
            // An array becomes one operand with an empty string, so it fills the third place of a
            // bfrange triple just as a single string does.
            operands.push_back({{}, std::move(*array)});
            array.reset();
        } else if (type == QPDFTokenizer::tt_string) {
            if (array)
                array->push_back(fromUtf16BigEndian(token.getValue()));
            else
                operands.push_back({token.getValue(), {}});
        } else if (type == QPDFTokenizer::tt_word) {
            const std::string &word = token.getValue();
            if (word == "endcodespacerange") {
                // Operands are taken in pairs, and one left over is ignored. Bounds of unequal
                // length are refused because codeAt() indexes both with the same position.
                for (std::size_t at = 0; at + 1 < operands.size(); at += 2) {
                    if (operands[at].string.size() == operands[at + 1].string.size() && !operands[at].string.empty())
                        cmap.m_codeSpace.push_back({operands[at].string, operands[at + 1].string});
                }
            } else if (word == "endbfchar") {
                // A code given twice keeps its last text.
                for (std::size_t at = 0; at + 1 < operands.size(); at += 2)
                    cmap.m_characters[codeOf(operands[at].string).key()] = fromUtf16BigEndian(operands[at + 1].string);
            } else if (word == "endbfrange") {
                for (std::size_t at = 0; at + 2 < operands.size(); at += 3)
                    cmap.addRange(operands[at].string, operands[at + 1].string,
                                  fromUtf16BigEndian(operands[at + 2].string), std::move(operands[at + 2].array));
            }
            // Every word outside the three keywords also empties the list, so strings left from
            // earlier operators cannot shift the pairs and triples of the next block.
            operands.clear();
        }
    }
    std::sort(cmap.m_ranges.begin(), cmap.m_ranges.end(),
              [](const TextRange &one, const TextRange &other) { return one.first.key() < other.first.key(); });
    return cmap;
}

void CMap::addRange(const std::string &low, const std::string &high, QString firstText, std::vector<QString> texts)
{
    const CharacterCode first = codeOf(low);
    const CharacterCode last = codeOf(high);
    // The value has room for four bytes, and textOf() subtracts the first value from the code, so
    // longer, mixed or reversed bounds are dropped.
    if (first.length == 0 || first.length > 4 || last.length != first.length || last.value < first.value)
        return;
    m_ranges.push_back({first, last.value, std::move(firstText), std::move(texts)});
}

CharacterCode CMap::codeAt(std::string_view bytes) const
{
    // Shorter codes are tried first, so a one-byte range wins over a two-byte one that also fits.
    for (std::size_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
        for (const CodeRange &range : m_codeSpace) {
            if (range.low.size() != length)
                continue;
            bool inside = true;
            // Each byte is held against its own bounds, not the code as one number: with <8140> to
            // <9FFC>, 82 30 is outside because 30 is below 40.
            for (std::size_t at = 0; at < length && inside; ++at) {
                const auto byte = std::uint8_t(bytes[at]);
                inside = byte >= std::uint8_t(range.low[at]) && byte <= std::uint8_t(range.high[at]);
            }
            if (inside)
                return codeOf(bytes.substr(0, length));
        }
    }
    return {};
}

std::optional<QString> CMap::textOf(CharacterCode code) const
{
    if (const auto found = m_characters.find(code.key()); found != m_characters.end())
        return found->second;
    // Finds the first range that starts after the code; the one before it is the candidate.
    auto after = std::upper_bound(m_ranges.begin(), m_ranges.end(), code.key(),
                                  [](std::uint64_t key, const TextRange &range) { return key < range.first.key(); });
    if (after == m_ranges.begin())
        return std::nullopt;
    const TextRange &range = *std::prev(after);
    // Keys sort by length first, so the candidate for a two-byte code may be a one-byte range.
    if (range.first.length != code.length || code.value > range.last)
        return std::nullopt;
    const std::uint32_t offset = code.value - range.first.value;
    // The array may be shorter than the range; codes past its end have no text.
    if (!range.texts.empty())
        return offset < range.texts.size() ? std::optional(range.texts[offset]) : std::nullopt;
    if (range.firstText.isEmpty())
        return std::nullopt;
    QString text = range.firstText;
    // Only the last unit counts up. With <10> <12> <00660069>, code 11 has offset 1 and gives "fj"
    // where code 10 gives "fi".
    text.back() = QChar(char16_t(text.back().unicode() + offset));
    return text;
}

std::vector<CharacterCode> CMap::mappedCodes(std::size_t maxCodes) const
{
    std::vector<CharacterCode> codes;
    // Undoes key(): the low 32 bits are the value, the upper ones the length.
    for (const auto &[key, text] : m_characters)
        codes.push_back({std::uint32_t(key), std::size_t(key >> 32)});
    for (const TextRange &range : m_ranges) {
        // The limit counts the single characters already listed. A code found there and in a range
        // appears twice.
        for (std::uint32_t value = range.first.value; value <= range.last && codes.size() < maxCodes; ++value)
            codes.push_back({value, range.first.length});
    }
    return codes;
}

} // namespace tarvelo
