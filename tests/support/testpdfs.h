// Small PDF files for tests, made by Ghostscript, by hand or through qpdf.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QPDF;
class QPDFWriter;

namespace testpdfs {

// A PDF of the given objects, numbered from 1 (object 1 is the catalog), with a correct xref table.
QByteArray assemblePdf(const QList<QByteArray> &objects, const QByteArray &trailerEntries = {});
// A stream object of the dictionary entries and data given, its /Length added.
QByteArray streamObject(const QByteArray &dictionaryEntries, const QByteArray &data);
// The program of a /ToUnicode CMap: its code space ("<00> <FF>") and bfchar or bfrange blocks.
QByteArray toUnicodeCMap(const QByteArray &codeSpace, const QByteArray &mappings);

// Each maker writes its file at path (creating missing folders) and fails the test when it cannot.

// Pages of text reading "Page 1", "Page 2" …, written by Ghostscript.
void makeTextPdf(const QString &path, int pages);
// One large image per page, drawn at 300 dpi, so that /ebook and /screen make the file much smaller.
void makeImagePdf(const QString &path, int pages);
// One image page (as makeImagePdf) with a sticky note reading "Check the totals".
void makeNotedImagePdf(const QString &path);
// Pages of forty lines of text ("Line 1 of page 1" …) stored as pdfTeX and older writers store
// them: every object on its own, the pages' content without compression, in a file of the given
// version ("1.4" or "1.5"); compressing the content and, from 1.5, packing the objects takes most of
// it off. With privateBytes, the first page also holds that many random bytes, stored without
// compression under a key of its own, which no compression makes smaller.
void makeLooselyStoredPdf(const QString &path, int pages, const QByteArray &version = "1.5", int privateBytes = 0);
// One image page (as makeImagePdf) that also reads "吾輩は猫である": the glyphs of "abcdefg" in
// Helvetica, given their meaning by a /ToUnicode map, which Ghostscript drops.
void makeMappedTextPdf(const QString &path);
// One image page (as makeImagePdf) that reads "difficult": its "fi" is the glyph /fi of Helvetica,
// which a /ToUnicode map reads as "f" "i"; Ghostscript drops the map, and the glyph's name reads "ﬁ".
void makeLigatureTextPdf(const QString &path);
// One image page (as makeImagePdf) that reads "長戸憎揃あ" in Ryumin-Light, a Japanese font that the
// file names without embedding it, by the CIDs of its character collection (Adobe-Japan1,
// Identity-H) and without /ToUnicode; what Ghostscript's substitute reads depends on the machine.
void makeCollectionTextPdf(const QString &path);
// One image page (as makeImagePdf) with "Inside" on the page and "Outside" beyond its right
// edge, and "Clip" inside a clipping rectangle and "ped" outside it; no viewer shows "Outside"
// or "ped", and Ghostscript leaves them out.
void makeTextOffThePagePdf(const QString &path);
// One image page (as makeImagePdf) reading "Tarvelo def": the glyphs "abc" stand in marked
// content whose /ActualText, "Tarvelo", readers take instead; Ghostscript drops marked content.
void makeActualTextPdf(const QString &path);
// A hand-written one-page PDF of a few hundred bytes; anything Ghostscript writes from it is larger.
void makeTinyPdf(const QString &path);
// The tiny PDF (objects 1 to 4: catalog, page tree, page, its contents) with more entries in its
// catalog, its page and its trailer, in PDF syntax, and more objects, numbered from 5 on.
void makeTinyPdfWith(const QString &path, const QByteArray &catalogEntries, const QByteArray &pageEntries = {},
                     const QList<QByteArray> &moreObjects = {}, const QByteArray &trailerEntries = {});
// Tiny PDFs that Ghostscript must not rewrite: one with a signed signature field, one whose page
// draws a hidden layer, one whose XMP packet declares PDF/A-2b.
void makeSignedPdf(const QString &path);
void makeLayeredPdf(const QString &path);
void makePdfADeclaringPdf(const QString &path);
// The same two with a photo drawn at 600 dpi over an inch, in the layer for the layered one.
void makeLayeredPhotoPdf(const QString &path);
void makePdfADeclaringPhotoPdf(const QString &path);
// A 4-inch square page holding a 1-bit image of random dots through a black-and-white palette at
// 600 dpi, as some scanners and music notation programs write them.
void makeTwoColourScanPdf(const QString &path);
// Two text pages that open only with the user password "secret".
void makePasswordPdf(const QString &path);
// Two text pages with only an owner password: anyone may open it.
void makeOwnerPasswordPdf(const QString &path);
// A sound PDF whose page tree holds no page.
void makePagelessPdf(const QString &path);
// A five-page text PDF cut off after a third of its bytes, before its page tree.
void makeTruncatedPdf(const QString &path);
// What Ghostscript alone loses: a two-page form with a large photo on page 1, a link to the
// named destination "chapter.2" (a GoTo action, as dvipdfmx writes), a bookmark with a GoTo
// action and one with an explicit destination, a filled text field ("name", "Taro Yamada")
// and a ticked check box ("agree", on page 2), page labels "i" and "A-1", a title and an author.
// Page 2 lies turned by /Rotate 90 on a MediaBox away from the origin, and holds a link back to
// page 1, so misplaced content or annotations show.
void makeNavigationFormPdf(const QString &path);

// A small PDF of one page whose structure is very long or very deep, written by
// tests/support/deeppdfs.py: shape is one of its shapes ("bookmarks": count bookmarks side by
// side; "deep-page-tree": the page below count levels of the page tree; …).
void makeDeepPdf(const QString &path, const QString &shape, int count);

// Loads the PDF at path into memory, lets change adjust the document and its writer, and writes it back.
void rewriteWithQpdf(const QString &path, const std::function<void(QPDF &, QPDFWriter &)> &change);

// The number of pages qpdf finds, or -1 when qpdf cannot open the file.
int pageCountOf(const QString &path);

// Renders every page at 72 dpi with Ghostscript, with or without the annotations; empty on failure.
QList<QImage> renderPages(const QString &path, bool withAnnotations);
// The share of pixels (0 to 1) whose colour differs clearly between two renderings of one size.
double differingShare(const QImage &one, const QImage &other);

// Runs gs from PATH; its exit code, or -1 when it cannot start or crashes.
int runGhostscript(const QStringList &arguments);
// Runs gs as one would by hand with a preset (no argument of the program's own); its exit code as runGhostscript.
int compressWithGhostscript(const QString &source, const QString &output, const QString &pdfSettings);

} // namespace testpdfs
