// What one content stream of a page shows as text, where a viewer shows it.
#pragma once

#include "text/fontdecoding.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <QString>

#include <list>
#include <map>

namespace tarvelo {

// The decoders of one document's fonts, read once however many pages share a font.
class FontDecoderCache
{
public:
    const FontDecoder *decoderFor(QPDFObjectHandle font)
    {
        if (!font.isDictionary())
            return nullptr;
        if (!font.isIndirect())
            return &m_direct.emplace_back(font);
        auto found = m_indirect.find(font.getObjGen());
        if (found == m_indirect.end())
            found = m_indirect.emplace(font.getObjGen(), FontDecoder(font)).first;
        return &found->second;
    }

private:
    std::map<QPDFObjGen, FontDecoder> m_indirect;
    std::list<FontDecoder> m_direct;
};

// The text a page's content shows in the order it shows it, through the forms it draws, with
// marked content's /ActualText in place of what it covers; not yet folded or spaced. Throws what
// qpdf throws for content or fonts it cannot read.
QString shownTextOf(QPDFPageObjectHelper &page, FontDecoderCache &fonts);

} // namespace tarvelo
