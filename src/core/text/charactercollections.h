// The text behind the CIDs of Adobe's public character collections (Adobe-Japan1, -GB1, -CNS1,
// -Korea1), through which viewers read a CID font that carries no /ToUnicode.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvelo {

class CharacterCollection
{
public:
    // The collection of that registry and ordering ("Adobe", "Japan1"), when the program carries its
    // table; null for any other ("Adobe", "Identity"). Each table is read once per process, when
    // first asked for, from the program's resources: no system folder holds them on Windows.
    static const CharacterCollection *named(std::string_view registry, std::string_view ordering);

    // Empty where the collection gives the CID no text.
    QString textOf(std::uint32_t cid) const;

    explicit CharacterCollection(const QByteArray &table);

private:
    std::vector<std::uint32_t> m_starts; // where each CID's text starts in m_units, and where the last ends
    QString m_units;
};

} // namespace tarvelo
