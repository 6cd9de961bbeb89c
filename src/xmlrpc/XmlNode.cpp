#include "xmlrpc/XmlNode.h"

#include "xmlrpc/Errors.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <optional>

namespace XMLRPC {

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u':';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || c.isDigit() || c == u'-' || c == u'.' || c.isMark();
}

bool isValidName(const QString &name)
{
    if (name.isEmpty() || !isNameStart(name.at(0)))
        return false;
    for (QChar c : name) {
        if (!isNameChar(c))
            return false;
    }
    return true;
}

// XML 1.0 allows tab, newline, carriage return and everything from the space up, except the
// non-characters U+FFFE and U+FFFF; surrogates are fine as long as they pair up.
bool isValidText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Deeper nesting than any XML-RPC reply needs; it keeps a hostile reply from exhausting the
// stack while it is read and decoded.
constexpr int MaxDepth = 512;

void write(QXmlStreamWriter &writer, const XmlNode &node)
{
    if (node.isText()) {
        if (!isValidText(node.value()))
            throw XmlError(QStringLiteral("The text holds a character XML cannot carry"));
        writer.writeCharacters(node.value());
        return;
    }
    writer.writeStartElement(node.name());
    for (int i = 0; i < node.childCount(); ++i)
        write(writer, *node.childAt(i));
    writer.writeEndElement();
}

} // namespace

XmlNode XmlNode::element(const QString &name)
{
    if (!isValidName(name))
        throw XmlError(QStringLiteral("Invalid element name \"%1\"").arg(name));
    XmlNode node;
    node.m_text = name;
    return node;
}

XmlNode XmlNode::text(const QString &text)
{
    XmlNode node;
    node.m_isText = true;
    node.m_text = text;
    return node;
}

QString XmlNode::name() const
{
    return m_isText ? QStringLiteral("#text") : m_text;
}

const XmlNode *XmlNode::childAt(int index) const
{
    return index >= 0 && index < m_children.size() ? &m_children.at(index) : nullptr;
}

const XmlNode &XmlNode::child(int index) const
{
    const XmlNode *node = childAt(index);
    if (!node)
        throw MissingNodeError(
            QStringLiteral("The element %1 has no child %2").arg(name()).arg(index));
    return *node;
}

XmlNode &XmlNode::append(XmlNode node)
{
    m_children.append(std::move(node));
    return m_children.last();
}

QString XmlNode::toDocument() const
{
    QString out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    write(writer, *this);
    // The root is closed; ending the document would only add a line break after it.
    return out;
}

XmlNode XmlNode::parse(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    QList<XmlNode> stack; // open elements, innermost last
    std::optional<XmlNode> root;

    // Text is collected until the next element boundary, so that the pieces around an entity
    // or a CDATA section make one node, and whitespace between elements can be dropped.
    QString pendingText;
    bool havePendingText = false;
    auto flushText = [&](bool beforeElement) {
        if (!havePendingText)
            return;
        XmlNode &parent = stack.last();
        const bool whitespaceOnly = pendingText.trimmed().isEmpty();
        const bool betweenElements = beforeElement || parent.childCount() > 0;
        if (!(whitespaceOnly && betweenElements))
            parent.append(XmlNode::text(pendingText));
        pendingText.clear();
        havePendingText = false;
    };

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (!stack.isEmpty())
                flushText(true);
            if (stack.size() >= MaxDepth)
                throw XmlError(QStringLiteral("The document is nested too deeply"));
            XmlNode node;
            node.m_text = reader.qualifiedName().toString();
            stack.append(std::move(node));
            break;
        }
        case QXmlStreamReader::EndElement: {
            // An element's last text stays when it is its only content, so <string> </string>
            // keeps its blank.
            flushText(false);
            XmlNode done = stack.takeLast();
            if (stack.isEmpty())
                root = std::move(done);
            else
                stack.last().append(std::move(done));
            break;
        }
        case QXmlStreamReader::DTD:
            // XML-RPC has no document type; the entities one declares could make a reply of a
            // few kilobytes grow to gigabytes while it is read.
            throw XmlError(QStringLiteral("The document declares a document type"));
        case QXmlStreamReader::Characters:
            if (!stack.isEmpty()) {
                pendingText += reader.text();
                havePendingText = true;
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw XmlError(reader.errorString());
    if (!root)
        throw XmlError(QStringLiteral("The document has no root element"));
    return std::move(*root);
}

} // namespace XMLRPC
