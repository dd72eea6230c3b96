// What one content stream of a page shows as text, where a viewer shows it.
#pragma once

#include "text/fontdecoding.h"

#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QString>

#include <functional>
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

// Hears of each image XObject that a page's content draws, with the matrix that maps the image's
// unit square onto the page's default user space, once for every time it is drawn.
using ImagePlacementHandler = std::function<void(QPDFObjectHandle image, const QPDFMatrix &placement)>;

// How much content was read and what its operators do: a rewrite drops or merges much of what
// only sets the graphics state (a colour set again to what it is, a save restored at once), and
// keeps what draws.
struct ContentTally
{
    qint64 bytes = 0; // decoded, a form's as often as it is drawn
    qint64 operators = 0;
    qint64 stateOperators = 0; // q, Q, cm, colours, line styles, gs
    qint64 pathOperators = 0;  // m, l, c, v, y, h, re
    qint64 repeatedSettings = 0; // settings that change nothing, and states saved only to be restored
};

// The text a page's content shows in the order it shows it, through the forms it draws, with
// marked content's /ActualText in place of what it covers; not yet folded or spaced. onImage, when
// given, hears of the images drawn on the way, and tally counts the content read. Throws what qpdf
// throws for content or fonts it cannot read.
QString shownTextOf(QPDFPageObjectHelper &page, FontDecoderCache &fonts, const ImagePlacementHandler &onImage = {},
                    ContentTally *tally = nullptr);

} // namespace tarvelo
