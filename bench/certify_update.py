#!/usr/bin/env python3
"""Appends to a signed PDF an incremental update whose catalog names the signature under
/Perms /DocMDP, as a certified document does; the signed bytes stay as they were, so the
signature still covers them. Readers that check the certification's own /Reference find none:
the file stands for the kind of document, not for a valid certification.
Usage: certify_update.py SIGNED.pdf OUTPUT.pdf"""
import json
import re
import subprocess
import sys


def pdf_value(value):
    """A value of qpdf's JSON (version 2) in PDF syntax."""
    if isinstance(value, dict):
        return "<< " + " ".join(f"{key} {pdf_value(item)}" for key, item in value.items()) + " >>"
    if isinstance(value, list):
        return "[ " + " ".join(pdf_value(item) for item in value) + " ]"
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str) and value.startswith("u:"):
        return "<FEFF" + value[2:].encode("utf-16-be").hex().upper() + ">"
    if isinstance(value, str) and value.startswith("b:"):
        return "<" + value[2:] + ">"
    return str(value)  # numbers, names and references are written as PDF writes them


def main(signed_path, output_path):
    document = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", signed_path],
                                         check=True, capture_output=True).stdout)
    objects = document["qpdf"][1]
    root = objects["trailer"]["value"]["/Root"]
    catalog = objects["obj:" + root]["value"]
    signature = next(value["value"]["/V"] for value in objects.values()
                     if isinstance(value.get("value"), dict) and value["value"].get("/FT") == "/Sig"
                     and "/V" in value["value"])
    catalog["/Perms"] = {"/DocMDP": signature}
    number, generation = (int(part) for part in root.split()[:2])
    data = open(signed_path, "rb").read()
    previous = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    size = objects["trailer"]["value"]["/Size"]
    update = data if data.endswith(b"\n") else data + b"\n"
    offset = len(update)
    update += f"{number} {generation} obj\n{pdf_value(catalog)}\nendobj\n".encode()
    xref = len(update)
    update += f"xref\n{number} 1\n{offset:010d} {generation:05d} n \n".encode()
    update += f"trailer\n<< /Size {size} /Root {root} /Prev {previous} >>\nstartxref\n{xref}\n%%EOF\n".encode()
    open(output_path, "wb").write(update)


if __name__ == "__main__":
    main(*sys.argv[1:3])
