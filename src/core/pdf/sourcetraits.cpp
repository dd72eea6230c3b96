// Reading a source's signatures, layers, conformance claims and palette images with qpdf.
#include "pdf/sourcetraits.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tarvelo {

namespace {

using Seen = std::set<QPDFObjGen>;

// Indirect objects may refer to each other in a loop; each is looked at once.
bool firstVisit(QPDFObjectHandle object, Seen &seen)
{
    return !object.isIndirect() || seen.insert(object.getObjGen()).second;
}

bool hasNonEmptyArray(QPDFObjectHandle dictionary, const std::string &key)
{
    if (!dictionary.isDictionary())
        return false;
    QPDFObjectHandle array = dictionary.getKey(key);
    return array.isArray() && array.getArrayNItems() > 0;
}

bool isSignatureValue(QPDFObjectHandle value, const std::string &fieldType)
{
    return value.isDictionary() && (fieldType == "/Sig" || value.hasKey("/ByteRange"));
}

// A field's type may stand on an ancestor, as /FT is inherited. The tree is walked with a stack
// of its own: a producer may nest fields deeper than calls can.
bool hasSignedField(QPDFObjectHandle fields)
{
    struct Field
    {
        QPDFObjectHandle field;
        std::string inheritedType;
    };
    std::vector<Field> pending;
    const auto addKids = [&pending](QPDFObjectHandle kids, const std::string &type) {
        if (kids.isArray()) {
            for (QPDFObjectHandle kid : kids.aitems())
                pending.push_back({kid, type});
        }
    };
    Seen seen;
    addKids(fields, {});
    while (!pending.empty()) {
        Field next = std::move(pending.back());
        pending.pop_back();
        if (!next.field.isDictionary() || !firstVisit(next.field, seen))
            continue;
        QPDFObjectHandle type = next.field.getKey("/FT");
        const std::string fieldType = type.isName() ? type.getName() : next.inheritedType;
        if (isSignatureValue(next.field.getKey("/V"), fieldType))
            return true;
        addKids(next.field.getKey("/Kids"), fieldType);
    }
    return false;
}

// /Perms holds a certification (DocMDP) or usage rights signature, which the form does not list.
bool isSigned(QPDF &pdf)
{
    QPDFObjectHandle catalog = pdf.getRoot();
    QPDFObjectHandle permissions = catalog.getKey("/Perms");
    if (permissions.isDictionary() && !permissions.getKeys().empty())
        return true;
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    return form.isDictionary() && hasSignedField(form.getKey("/Fields"));
}

bool anyXObject(QPDFObjectHandle resources, const std::function<bool(QPDFObjectHandle xobject)> &test)
{
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return false;
    for (const std::string &name : xobjects.getKeys()) {
        QPDFObjectHandle xobject = xobjects.getKey(name);
        if (xobject.isStream() && test(xobject))
            return true;
    }
    return false;
}

using ResourcesTest = std::function<bool(QPDFObjectHandle resources)>;

// Forms may draw forms deeper than calls can go, so the forms still to look at wait on a stack.
bool anyResourcesBelow(QPDFObjectHandle resources, const ResourcesTest &test, Seen &seen)
{
    std::vector<QPDFObjectHandle> pending{resources};
    while (!pending.empty()) {
        QPDFObjectHandle next = pending.back();
        pending.pop_back();
        if (!next.isDictionary() || !firstVisit(next, seen))
            continue;
        if (test(next))
            return true;
        // A form may draw itself through direct resources; the form is then what is seen twice.
        anyXObject(next, [&](QPDFObjectHandle xobject) {
            if (xobject.isFormXObject() && firstVisit(xobject, seen))
                pending.push_back(xobject.getDict().getKey("/Resources"));
            return false;
        });
    }
    return false;
}

// Whether test holds for the resources of a page, or of a form XObject a page draws at any depth.
bool anyPageResources(QPDF &pdf, const ResourcesTest &test)
{
    Seen seen;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        if (anyResourcesBelow(page.getAttribute("/Resources", false), test, seen))
            return true;
    }
    return false;
}

bool isOptionalContent(QPDFObjectHandle object)
{
    if (!object.isDictionary())
        return false;
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/OCG") || type.isNameAndEquals("/OCMD");
}

// Content marked with /OC names its group through /Properties; an XObject carries its own /OC.
bool drawsOptionalContent(QPDFObjectHandle resources)
{
    QPDFObjectHandle properties = resources.getKey("/Properties");
    if (properties.isDictionary()) {
        for (const std::string &name : properties.getKeys()) {
            if (isOptionalContent(properties.getKey(name)))
                return true;
        }
    }
    return anyXObject(resources, [](QPDFObjectHandle xobject) { return xobject.getDict().hasKey("/OC"); });
}

// Annotations keep their own /OC, since the source's annotations are put back; only the pages'
// content loses it.
bool pagesUseOptionalContent(QPDF &pdf)
{
    return hasNonEmptyArray(pdf.getRoot().getKey("/OCProperties"), "/OCGs")
        && anyPageResources(pdf, drawsOptionalContent);
}

// The identification schemas of PDF/A, PDF/UA and PDF/X: any property in them is a claim. The
// older PDF/X schema also holds custom document information, so only its version counts there.
bool isConformanceProperty(QStringView namespaceUri, QStringView name)
{
    static const QString identificationSchemas[] = {
        QStringLiteral("http://www.aiim.org/pdfa/ns/id/"),
        QStringLiteral("http://www.aiim.org/pdfua/ns/id/"),
        QStringLiteral("http://www.npes.org/pdfx/ns/id/"),
    };
    for (const QString &schema : identificationSchemas) {
        if (namespaceUri == schema)
            return true;
    }
    return namespaceUri == QLatin1StringView("http://ns.adobe.com/pdfx/1.3/")
        && name == QLatin1StringView("GTS_PDFXVersion");
}

// XMP writes a property as an element or as an attribute of rdf:Description. Namespaces are read
// as XML does, so a PDF/A extension schema that names another schema in its text claims nothing.
bool xmpDeclaresConformance(const QByteArray &packet)
{
    QXmlStreamReader reader(packet);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (isConformanceProperty(reader.namespaceUri(), reader.name()))
            return true;
        for (const QXmlStreamAttribute &attribute : reader.attributes()) {
            if (isConformanceProperty(attribute.namespaceUri(), attribute.name()))
                return true;
        }
    }
    return false;
}

bool hasPdfXOutputIntent(QPDFObjectHandle intents)
{
    if (!intents.isArray())
        return false;
    for (QPDFObjectHandle intent : intents.aitems()) {
        if (intent.isDictionary() && intent.getKey("/S").isNameAndEquals("/GTS_PDFX"))
            return true;
    }
    return false;
}

// PDF/X-1a:2001 and PDF/X-3:2002 declare themselves in the document information.
bool declaresConformance(QPDF &pdf)
{
    QPDFObjectHandle catalog = pdf.getRoot();
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    if (hasPdfXOutputIntent(catalog.getKey("/OutputIntents")) || (info.isDictionary() && info.hasKey("/GTS_PDFXVersion")))
        return true;
    QPDFObjectHandle metadata = catalog.getKey("/Metadata");
    if (!metadata.isStream())
        return false;
    const std::shared_ptr<Buffer> packet = metadata.getStreamData(qpdf_dl_generalized);
    return xmpDeclaresConformance(
        QByteArray::fromRawData(reinterpret_cast<const char *>(packet->getBuffer()), qsizetype(packet->getSize())));
}

bool isTwoColourPaletteImage(QPDFObjectHandle xobject)
{
    QPDFObjectHandle dictionary = xobject.getDict();
    QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
    return dictionary.getKey("/Subtype").isNameAndEquals("/Image")
        && dictionary.getKey("/BitsPerComponent").isInteger() && dictionary.getKey("/BitsPerComponent").getIntValue() == 1
        && space.isArray() && space.getArrayNItems() > 0 && space.getArrayItem(0).isNameAndEquals("/Indexed");
}

} // namespace

RewriteHazard rewriteHazardOf(QPDF &pdf)
{
    if (isSigned(pdf))
        return RewriteHazard::Signed;
    if (declaresConformance(pdf))
        return RewriteHazard::Conformance;
    if (pagesUseOptionalContent(pdf))
        return RewriteHazard::Layers;
    return RewriteHazard::None;
}

bool hasTwoColourPaletteImages(QPDF &pdf)
{
    return anyPageResources(pdf, [](QPDFObjectHandle resources) {
        return anyXObject(resources, isTwoColourPaletteImage);
    });
}

} // namespace tarvelo
