/*
 * Puts a Qt message handler in place for an object's lifetime; `outer` links nested objects into a
 * stack, so they have to be destroyed in the reverse order of their making.
 */
#include "notelog.h"

#include <utility>

namespace {

DebugMessages *current = nullptr;

} // namespace

DebugMessages::DebugMessages(std::function<void(const QString &)> taker)
    : take(std::move(taker)), previous(qInstallMessageHandler(&DebugMessages::record)), outer(current)
{
    current = this;
}

DebugMessages::~DebugMessages()
{
    qInstallMessageHandler(previous);
    current = outer;
}

void DebugMessages::record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg)
        current->take(text);
    else if (current->previous)
        current->previous(type, context, text);
}
