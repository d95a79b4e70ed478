#pragma once

#include <QStringList>

/// Collects every message logged through Qt while it lives, formatted as Qt's default handler
/// would print them (category "default" unshown).
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QStringList messages() const;
};
