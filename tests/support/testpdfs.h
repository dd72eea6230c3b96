// Small PDF files for tests, made by Ghostscript, by hand or through qpdf.
#pragma once

#include <QString>
#include <QStringList>

namespace testpdfs {

// Each maker writes its file at path (creating missing folders) and fails the test when it cannot.

// Pages of text reading "Page 1", "Page 2" …, written by Ghostscript.
void makeTextPdf(const QString &path, int pages);
// One large image per page, drawn at 300 dpi, so that /ebook and /screen make the file much smaller.
void makeImagePdf(const QString &path, int pages);
// A hand-written one-page PDF of a few hundred bytes; anything Ghostscript writes from it is larger.
void makeTinyPdf(const QString &path);
// Two text pages that open only with the user password "secret".
void makePasswordPdf(const QString &path);
// Two text pages with only an owner password: anyone may open it.
void makeOwnerPasswordPdf(const QString &path);
// A sound PDF whose page tree holds no page.
void makePagelessPdf(const QString &path);
// A five-page text PDF cut off after a third of its bytes, before its page tree.
void makeTruncatedPdf(const QString &path);

// The number of pages qpdf finds, or -1 when qpdf cannot open the file.
int pageCountOf(const QString &path);

// Runs gs from PATH; its exit code, or -1 when it cannot start or crashes.
int runGhostscript(const QStringList &arguments);
// Runs gs with the program's own argument list; its exit code as runGhostscript.
int compressWithGhostscript(const QString &source, const QString &output, const QString &pdfSettings);

} // namespace testpdfs
