#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace XMLRPC {

// A small XML tree: elements and text nodes, children taken by position. Replies are read into
// it and calls are built with it. Whitespace-only text between elements is dropped when a
// document is read, so an indented reply reads like a compact one; comments and processing
// instructions are skipped and neighbouring text pieces (CDATA included) are one text node.
class XmlNode
{
public:
    // An element; throws XmlError when the name is not a valid XML name.
    static XmlNode element(const QString &name);
    static XmlNode text(const QString &text);

    // Reads a document and returns its root element; throws XmlError for text that is not
    // well-formed XML.
    static XmlNode parse(const QByteArray &document);

    bool isElement() const { return !m_isText; }
    bool isText() const { return m_isText; }
    // The element's name; "#text" for a text node.
    QString name() const;
    // The text of a text node; "" for an element.
    QString value() const { return m_isText ? m_text : QString(); }

    int childCount() const { return int(m_children.size()); }
    // The child at a position, or nullptr.
    const XmlNode *childAt(int index) const;
    // The child at a position; throws MissingNodeError when there is none.
    const XmlNode &child(int index) const;
    XmlNode &append(XmlNode node);

    // The document with this node as its root element, with an XML declaration and no
    // whitespace of its own; throws XmlError when a text holds a character XML cannot carry.
    QString toDocument() const;

private:
    XmlNode() = default;

    bool m_isText = false;
    QString m_text; // the name of an element, the text of a text node
    QList<XmlNode> m_children;
};

} // namespace XMLRPC
