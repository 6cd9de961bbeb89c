/*
 * Test receiver that keeps each reply and error twice: as a Notice for checks on kinds and values,
 * and as a text line for comparing whole lists.
 */
#pragma once

#include "app/XMLRPCReplyReceiver.h"
#include "xmlrpc/Value.h"

#include <QList>
#include <QString>

#include <functional>

// A receiver that records every notice as a line: "reply <method> <value>" or
// "error <code> <text>".
class RecordingReceiver : public XMLRPCReplyReceiver
{
public:
    struct Notice
    {
        bool isError = false;
        QString method;
        XMLRPC::Value value;
        qint64 code = 0;
        QString text;
    };

    void ResponseReceived(const QString &method, const XMLRPC::Value &value) override
    {
        notices.append({ false, method, value, 0, QString() });
        lines.append(QStringLiteral("reply ") + method + u' ' + value.debugText());
        // The hook runs after both lists are filled, so a hook that throws still leaves the reply
        // recorded.
        if (onReply)
            onReply();
    }

    bool DoError(qint64 code, const QString &text) override
    {
        notices.append({ true, QString(), XMLRPC::Value(), code, text });
        lines.append(QStringLiteral("error ") + QString::number(code) + u' ' + text);
        // Errors run no hook; the answer is whatever claim holds.
        return claim;
    }

    void clear()
    {
        notices.clear();
        lines.clear();
    }

    QList<Notice> notices;
    QStringList lines;
    bool claim = false; // what DoError answers
    std::function<void()> onReply;
};
