#pragma once
// The few calls the layout reader needs of an XML document, over libxml2: a document made from
// bytes (nothing when the parse reports an error), its root element, and on an element the first
// child of a name, all children of a name, an attribute by name and the element's text.
//
// Namespaces are processed; names are matched as written in the file, prefix included: "pad" is a
// pad element in the default namespace, never "o:pad". The parser never touches the
// network, loads no external DTD or entity and does not substitute entities; libxml2's default
// limits on sizes and entity expansion stay on. A document that declares entities is refused (no
// layout needs one, and a declared text referred to many times multiplies into gigabytes), and
// references to undeclared entities read as nothing, in attributes and text alike.
//
// Threads: a document and its elements are used by one thread at a time; separate documents may
// be used on any threads at once. No locks.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class XmlElement {
public:
    XmlElement() = default;
    explicit operator bool() const { return node_ != nullptr; }

    // The first child element with this name; an empty element when there is none.
    XmlElement firstChild(std::string_view name) const;
    // Every child element with this name, in document order.
    std::vector<XmlElement> children(std::string_view name) const;
    // An attribute's text; none when absent (or on an empty element).
    std::optional<std::string> attribute(std::string_view name) const;
    // All character data directly inside the element, joined in order and untrimmed; none when
    // there is none.
    std::optional<std::string> text() const;

private:
    friend class XmlDocument;
    explicit XmlElement(void* node) : node_(node) {}
    void* node_ = nullptr;  // xmlNodePtr
};

class XmlDocument {
public:
    // Null when the bytes are not a well-formed document.
    static std::unique_ptr<XmlDocument> fromBytes(const void* bytes, std::size_t size);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    XmlElement root() const;

private:
    explicit XmlDocument(void* doc) : doc_(doc) {}
    void* doc_;  // xmlDocPtr
};

}  // namespace lv
