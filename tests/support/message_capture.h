#pragma once

#include <QList>
#include <QStringList>
#include <QtGlobal>

/// Collects every message logged through Qt while it lives.
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    /// The messages' texts alone, whatever their category.
    QStringList messages() const;
    /// The texts of the messages in the category "default" alone: the long-standing lines.
    QStringList defaultMessages() const;
    /// The messages as Qt's default handler prints them: "CATEGORY: " before the text, except in
    /// the category "default".
    QStringList lines() const;
    /// The messages' levels, in the same order.
    QList<QtMsgType> levels() const;
};
