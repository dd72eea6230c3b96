#!/usr/bin/env python3
"""Writes small PDF files whose structure is very long or very deep, as a legitimate producer
could write them: their objects sit compressed in object streams, so 100,000 bookmarks take a
few hundred kilobytes.

Usage: deeppdfs.py SHAPE COUNT PATH     writes one file of the shape given
       deeppdfs.py --all COUNT FOLDER   writes one file of every shape into FOLDER
Shapes: see SHAPES below."""

import os
import sys
import zlib

OBJECTS_PER_STREAM = 5000


class Document:
    """Objects numbered from 1; object 1 is the catalog, object 2 the page tree."""

    def __init__(self):
        self.objects = [None]  # index 0 is object 0, the head of the free list
        self.streams = set()

    def reserve(self):
        self.objects.append(None)
        return len(self.objects) - 1

    def set(self, number, text, stream_data=None):
        self.objects[number] = text if stream_data is None else (text, stream_data)
        if stream_data is not None:
            self.streams.add(number)

    def add(self, text, stream_data=None):
        number = self.reserve()
        self.set(number, text, stream_data)
        return number

    def write(self, path):
        plain = [n for n in range(1, len(self.objects)) if n not in self.streams]
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        packed = {}  # object number -> (object stream number, index inside it)

        def emit(number, dictionary, data):
            offsets[number] = len(out)
            out.extend(b"%d 0 obj\n" % number)
            if data is None:
                out.extend(dictionary.encode() + b"\nendobj\n")
                return
            out.extend(dictionary.encode()[:-2] + b" /Length %d>>\nstream\n" % len(data))
            out.extend(data + b"\nendstream\nendobj\n")

        for number in sorted(self.streams):
            dictionary, data = self.objects[number]
            emit(number, dictionary, data)
        next_number = len(self.objects)
        for start in range(0, len(plain), OBJECTS_PER_STREAM):
            members = plain[start:start + OBJECTS_PER_STREAM]
            bodies = [self.objects[n].encode() + b"\n" for n in members]
            header, at = [], 0
            for number, body in zip(members, bodies):
                header.append(b"%d %d" % (number, at))
                at += len(body)
            head = b" ".join(header) + b"\n"
            data = zlib.compress(head + b"".join(bodies), 9)
            for index, number in enumerate(members):
                packed[number] = (next_number, index)
            emit(next_number, "<</Type /ObjStm /N %d /First %d /Filter /FlateDecode>>" % (len(members), len(head)),
                 data)
            next_number += 1
        xref_number = next_number
        offsets[xref_number] = len(out)
        rows = bytearray(b"\x00\x00\x00\x00\x00\xff\xff")
        for number in range(1, xref_number + 1):
            if number in packed:
                stream, index = packed[number]
                rows.extend(b"\x02" + stream.to_bytes(4, "big") + index.to_bytes(2, "big"))
            else:
                rows.extend(b"\x01" + offsets[number].to_bytes(4, "big") + b"\x00\x00")
        data = zlib.compress(bytes(rows), 9)
        out.extend(b"%d 0 obj\n<</Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length %d>>\n"
                   b"stream\n" % (xref_number, xref_number + 1, len(data)))
        out.extend(data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % offsets[xref_number])
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path, "wb") as file:
            file.write(out)


def page_document(page_entries="", catalog_entries=""):
    """A document of one page reading "Deep"; returns it and the page's object number. The page's
    entries may name objects the caller reserves next, from FIRST_FREE on."""
    document = Document()
    catalog, pages = document.reserve(), document.reserve()
    font = document.add("<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>")
    contents = document.add("<<>>", b"BT /F1 24 Tf 72 720 Td (Deep) Tj ET")
    page = document.add("<</Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R %s>>"
                        % (pages, contents, page_entries or "/Resources <</Font <</F1 %d 0 R>>>>" % font))
    document.set(catalog, "<</Type /Catalog /Pages %d 0 R %s>>" % (pages, catalog_entries))
    document.set(pages, "<</Type /Pages /Kids [%d 0 R] /Count 1>>" % page)
    return document, page


# page_document's objects: 1 catalog, 2 page tree, 3 font, 4 contents, 5 page; the caller's start at 6.
FONT, CONTENTS, PAGE, FIRST_FREE = 3, 4, 5, 6


def chain(document, count, text_of):
    """count objects, text_of(index, number of the next or None) giving each one's text; their numbers."""
    numbers = [document.reserve() for _ in range(count)]
    for index, number in enumerate(numbers):
        document.set(number, text_of(index, numbers[index + 1] if index + 1 < count else None))
    return numbers


def outline_of(document, first, last, count):
    outline = document.reserve()
    document.set(outline, "<</Type /Outlines /First %d 0 R /Last %d 0 R /Count %d>>" % (first, last, count))
    return outline


def bookmarks(count):
    """count bookmarks side by side at the top of the outline, each leading to the page."""
    outline = FIRST_FREE
    document, page = page_document(catalog_entries="/Outlines %d 0 R /PageMode /UseOutlines" % outline)
    document.reserve()
    items = list(range(outline + 1, outline + 1 + count))
    chain(document, count, lambda index, following: "<</Title (Item %d) /Parent %d 0 R%s%s /Dest [%d 0 R /Fit]>>" % (
        index + 1, outline, " /Prev %d 0 R" % (items[index - 1]) if index else "",
        " /Next %d 0 R" % following if following else "", page))
    document.set(outline, "<</Type /Outlines /First %d 0 R /Last %d 0 R /Count %d>>" % (items[0], items[-1], count))
    return document


def nested_bookmarks(count):
    """count bookmarks, each the only child of the one before."""
    outline = FIRST_FREE
    document, page = page_document(catalog_entries="/Outlines %d 0 R" % outline)
    document.reserve()
    first = outline + 1
    chain(document, count, lambda index, child: "<</Title (Level %d) /Parent %d 0 R /Dest [%d 0 R /Fit]%s>>" % (
        index + 1, first + index - 1 if index else outline, page,
        " /First %d 0 R /Last %d 0 R /Count 1" % (child, child) if child else ""))
    document.set(outline, "<</Type /Outlines /First %d 0 R /Last %d 0 R /Count 1>>" % (first, first))
    return document


def deep_page_tree(count):
    """One page at the bottom of count page tree nodes, each the only kid of the one above."""
    document, page = page_document()
    below_root = [document.reserve() for _ in range(count - 1)]
    nodes = [2] + below_root
    for index, node in enumerate(nodes):
        kid = nodes[index + 1] if index + 1 < count else page
        parent = " /Parent %d 0 R" % nodes[index - 1] if index else ""
        document.set(node, "<</Type /Pages /Kids [%d 0 R] /Count 1%s>>" % (kid, parent))
    document.set(page, document.objects[page].replace("/Parent 2 0 R", "/Parent %d 0 R" % nodes[-1]))
    return document


def annotation_chain(count):
    """A text note whose private entry holds an array holding an array … count deep, each an object
    of its own."""
    note = FIRST_FREE
    document, page = page_document("/Resources <<>> /Annots [%d 0 R]" % note)
    document.reserve()
    arrays = chain(document, count, lambda index, following: "[%d 0 R]" % following if following else "[(bottom)]")
    document.set(note, "<</Type /Annot /Subtype /Text /Rect [72 600 92 620] /Contents (Deep) /P %d 0 R "
                       "/X-Chain %d 0 R>>" % (page, arrays[0]))
    return document


def deep_field_tree(count):
    """A filled text field at the bottom of count fields, each the only kid of the one above."""
    first = FIRST_FREE
    last = first + count - 1
    document, page = page_document("/Resources <<>> /Annots [%d 0 R]" % last, "/AcroForm <</Fields [%d 0 R]>>" % first)
    chain(document, count, lambda index, kid: "<</T (f%d)%s %s>>" % (
        index, " /Parent %d 0 R" % (first + index - 1) if index else "",
        "/Kids [%d 0 R]" % kid if kid else
        "/FT /Tx /V (Deep) /Type /Annot /Subtype /Widget /Rect [72 500 272 520] /P %d 0 R" % page))
    return document


def deep_names_tree(count):
    """A named destination at the bottom of count names tree nodes, each the only kid of the one
    above, and a bookmark leading to it by name."""
    first = FIRST_FREE
    document, page = page_document(catalog_entries="/Names <</Dests %d 0 R>> /Outlines %d 0 R"
                                   % (first, first + count))
    chain(document, count, lambda index, kid: "<<%s%s>>" % (
        "/Kids [%d 0 R]" % kid if kid else "/Names [(deep) [%d 0 R /Fit]]" % page,
        " /Limits [(deep) (deep)]" if index else ""))
    outline = document.reserve()
    item = document.add("<</Title (Named) /Parent %d 0 R /Dest (deep)>>" % outline)
    document.set(outline, "<</Type /Outlines /First %d 0 R /Last %d 0 R /Count 1>>" % (item, item))
    return document


def nested_forms(count):
    """A page drawing a form that draws a form … count deep, the last one showing text."""
    first = FIRST_FREE
    document, page = page_document("/Resources <</Font <</F1 %d 0 R>> /XObject <</X %d 0 R>>>>" % (FONT, first))
    document.set(CONTENTS, "<<>>", b"BT /F1 24 Tf 72 720 Td (Deep) Tj ET /X Do")
    for index in range(count):
        number = document.reserve()
        if index + 1 < count:
            document.set(number, "<</Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                 "/Resources <</XObject <</X %d 0 R>>>>>>" % (number + 1), b"/X Do")
        else:
            document.set(number, "<</Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                 "/Resources <</Font <</F1 %d 0 R>>>>>>" % FONT, b"BT /F1 12 Tf 72 72 Td (Form) Tj ET")
    return document


SHAPES = {
    "bookmarks": bookmarks,
    "nested-bookmarks": nested_bookmarks,
    "deep-page-tree": deep_page_tree,
    "annotation-chain": annotation_chain,
    "deep-field-tree": deep_field_tree,
    "deep-names-tree": deep_names_tree,
    "nested-forms": nested_forms,
}


def main(arguments):
    if len(arguments) != 3 or (arguments[0] not in SHAPES and arguments[0] != "--all"):
        sys.exit(__doc__ + "\n" + " ".join(SHAPES))
    shape, count, path = arguments[0], int(arguments[1]), arguments[2]
    if shape != "--all":
        SHAPES[shape](count).write(path)
        return
    for name, make in SHAPES.items():
        make(count).write(os.path.join(path, "%s-%d.pdf" % (name, count)))


if __name__ == "__main__":
    main(sys.argv[1:])
