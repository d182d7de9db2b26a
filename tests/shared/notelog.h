#pragma once

#include <QStringList>
#include <QtGlobal>

#include <functional>

// While alive, hands every debug message, a played note, to `take`; anything
// louder goes on to the handler before it.
class DebugMessages
{
public:
    explicit DebugMessages(std::function<void(const QString &)> take);
    ~DebugMessages();
    DebugMessages(const DebugMessages &) = delete;
    DebugMessages &operator=(const DebugMessages &) = delete;

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text);

    std::function<void(const QString &)> take;
    QtMessageHandler previous;
    DebugMessages *outer;
};

// The notes played while alive, in order.
class NoteLog
{
public:
    QStringList notes;

private:
    DebugMessages messages{[this](const QString &note) { notes.append(note); }};
};
