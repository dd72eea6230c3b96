// A form's default resources (/AcroForm /DR): what a reader draws a field's new appearance with
// when the field is filled in.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

namespace tarvelo {

// Leaves form (an /AcroForm dictionary) default resources of only what a field's appearance can
// draw with: the fonts that the default appearance strings (/DA) of the form, its fields and their
// widgets name, and the /Encoding entry. Writers such as LibreOffice put the page's photo there too,
// at full size. Every font stays when a /DA cannot be read. The dictionary that /DR leads to stays
// as it is: other objects may share it.
void keepFieldResourcesOnly(QPDFObjectHandle form);

} // namespace tarvelo
