#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the debug log, the played notes, while alive; anything louder
// goes on to the handler before it.
class NoteLog
{
public:
    NoteLog() : previous(qInstallMessageHandler(&NoteLog::record)) { current() = this; }
    ~NoteLog()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    NoteLog(const NoteLog &) = delete;
    NoteLog &operator=(const NoteLog &) = delete;

    QStringList notes;

private:
    static NoteLog *&current()
    {
        static NoteLog *log = nullptr;
        return log;
    }
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        NoteLog *log = current();
        if (type == QtDebugMsg)
            log->notes.append(text);
        else if (log->previous)
            log->previous(type, context, text);
    }

    QtMessageHandler previous;
};
