// Adobe's collection tables, as scripts/make_cidunicode.py writes them into resources/cidunicode.
#include "text/charactercollections.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <memory>
#include <mutex>

namespace tarvelo {

namespace {

constexpr std::array<std::string_view, 4> bundledOrderings{"Japan1", "GB1", "CNS1", "Korea1"};

QByteArray tableOf(std::string_view ordering)
{
    QFile file(QStringLiteral(":/cidunicode/Adobe-%1.bin").arg(QLatin1StringView(ordering.data(), ordering.size())));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The table: the number of CIDs (uint32), the number of UTF-16 units of each CID's text (uint8),
// then the units of all of them, little-endian. A table cut short reads as no text at all.
CharacterCollection::CharacterCollection(const QByteArray &table)
{
    if (table.size() < 4)
        return;
    const auto *bytes = reinterpret_cast<const uchar *>(table.constData());
    const quint32 count = qFromLittleEndian<quint32>(bytes);
    if (quint64(table.size()) < 4 + quint64(count))
        return;
    std::vector<std::uint32_t> starts{0};
    starts.reserve(count + 1);
    for (quint32 cid = 0; cid < count; ++cid)
        starts.push_back(starts.back() + bytes[4 + cid]);
    const qsizetype unitsAt = 4 + qsizetype(count);
    if (table.size() - unitsAt < 2 * qsizetype(starts.back()))
        return;
    m_units.resize(qsizetype(starts.back()));
    qFromLittleEndian<char16_t>(bytes + unitsAt, m_units.size(), m_units.data());
    m_starts = std::move(starts);
}

const CharacterCollection *CharacterCollection::named(std::string_view registry, std::string_view ordering)
{
    static std::array<std::once_flag, bundledOrderings.size()> loading;
    static std::array<std::unique_ptr<CharacterCollection>, bundledOrderings.size()> collections;
    if (registry != "Adobe")
        return nullptr;
    for (std::size_t index = 0; index < bundledOrderings.size(); ++index) {
        if (bundledOrderings[index] != ordering)
            continue;
        std::call_once(loading[index], [index] {
            collections[index] = std::make_unique<CharacterCollection>(tableOf(bundledOrderings[index]));
        });
        return collections[index].get();
    }
    return nullptr;
}

QString CharacterCollection::textOf(std::uint32_t cid) const
{
    if (std::size_t(cid) + 1 >= m_starts.size())
        return {};
    return m_units.sliced(qsizetype(m_starts[cid]), qsizetype(m_starts[cid + 1] - m_starts[cid]));
}

} // namespace tarvelo
