#pragma once

#include <QApplication>
#include <QWidget>

#include <algorithm>

// True while no dialog, message box or other window has come up besides
// the program's own: failures are never shown to the user.
inline bool nothingShownBesides(const QWidget &window)
{
    const QWidgetList all = QApplication::topLevelWidgets();
    return QApplication::activeModalWidget() == nullptr
           && std::all_of(all.begin(), all.end(), [&](const QWidget *widget) {
                  return widget == &window || !widget->isVisible();
              });
}
