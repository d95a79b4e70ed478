/*
 * Diverts Qt's process-wide message handler into lists while a capture lives, then puts the
 * earlier handler back. The lists are file-level, not members: each construction empties them, and
 * the getters return copies.
 */
#include "message_capture.h"

#include <QtGlobal>
#include <cstring>

namespace
{

QStringList captured;
QStringList capturedDefault;
QStringList capturedLines;
QList<QtMsgType> capturedLevels;
QtMessageHandler previous = nullptr;

void collect(QtMsgType level, const QMessageLogContext &context, const QString &message)
{
    captured.append(message);
    capturedLevels.append(level);
    // A null category counts as "default" and never reaches strcmp. Text "x" in category "net"
    // gives the line "net: x"; in "default" just "x".
    const bool shown = context.category && std::strcmp(context.category, "default") != 0;
    if (!shown)
        capturedDefault.append(message);
    capturedLines.append(
        shown ? QString::fromUtf8(context.category) + QStringLiteral(": ") + message : message);
}

} // namespace

MessageCapture::MessageCapture()
{
    captured.clear();
    capturedDefault.clear();
    capturedLines.clear();
    capturedLevels.clear();
    previous = qInstallMessageHandler(collect);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(previous);
}

QStringList MessageCapture::messages() const
{
    return captured;
}

QStringList MessageCapture::defaultMessages() const
{
    return capturedDefault;
}

QStringList MessageCapture::lines() const
{
    return capturedLines;
}

QList<QtMsgType> MessageCapture::levels() const
{
    return capturedLevels;
}
