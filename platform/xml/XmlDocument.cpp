#include "platform/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>

namespace lv {

namespace {

xmlNodePtr node(void* p) {
    return static_cast<xmlNodePtr>(p);
}

// Whether a node's qualified name (prefix:local, or local without a prefix) is name.
bool qualifiedIs(const xmlChar* local, xmlNsPtr ns, std::string_view name) {
    if (!local) return false;
    std::string_view l(reinterpret_cast<const char*>(local));
    if (!ns || !ns->prefix) return l == name;
    std::string_view prefix(reinterpret_cast<const char*>(ns->prefix));
    return name.size() == prefix.size() + 1 + l.size() && name.substr(0, prefix.size()) == prefix &&
           name[prefix.size()] == ':' && name.substr(prefix.size() + 1) == l;
}

bool named(xmlNodePtr n, std::string_view name) {
    return n->type == XML_ELEMENT_NODE && qualifiedIs(n->name, n->ns, name);
}

}  // namespace

XmlElement XmlElement::firstChild(std::string_view name) const {
    if (!node_) return {};
    for (xmlNodePtr c = node(node_)->children; c; c = c->next) {
        if (named(c, name)) return XmlElement(c);
    }
    return {};
}

std::vector<XmlElement> XmlElement::children(std::string_view name) const {
    std::vector<XmlElement> out;
    if (!node_) return out;
    for (xmlNodePtr c = node(node_)->children; c; c = c->next) {
        if (named(c, name)) out.push_back(XmlElement(c));
    }
    return out;
}

std::optional<std::string> XmlElement::attribute(std::string_view name) const {
    if (!node_) return std::nullopt;
    for (xmlAttrPtr a = node(node_)->properties; a; a = a->next) {
        if (!qualifiedIs(a->name, a->ns, name)) continue;
        // Text only, as in text(): an entity reference (of an entity the document does not declare)
        // adds nothing.
        std::string value;
        for (xmlNodePtr c = a->children; c; c = c->next) {
            if (c->type == XML_TEXT_NODE && c->content) value += reinterpret_cast<const char*>(c->content);
        }
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> XmlElement::text() const {
    if (!node_) return std::nullopt;
    std::optional<std::string> out;
    for (xmlNodePtr c = node(node_)->children; c; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
            if (!out) out.emplace();
            *out += reinterpret_cast<const char*>(c->content);
        }
    }
    return out;
}

std::unique_ptr<XmlDocument> XmlDocument::fromBytes(const void* bytes, std::size_t size) {
    if (!bytes || size == 0 || size > INT_MAX) return nullptr;
    // No network, no DTD loading, no entity substitution, no messages on standard error.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc = xmlReadMemory(static_cast<const char*>(bytes), static_cast<int>(size), "padlayout.xml",
                                  nullptr, options);
    if (!doc) return nullptr;
    // Layouts never declare entities. One that does could name a long text thousands of times,
    // which every reader of the attribute or text would build again: such documents are refused.
    xmlDtdPtr dtd = xmlGetIntSubset(doc);
    if (!xmlDocGetRootElement(doc) || (dtd && (dtd->entities || dtd->pentities))) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return std::unique_ptr<XmlDocument>(new XmlDocument(doc));
}

XmlDocument::~XmlDocument() {
    xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
}

XmlElement XmlDocument::root() const {
    return XmlElement(xmlDocGetRootElement(static_cast<xmlDocPtr>(doc_)));
}

}  // namespace lv
