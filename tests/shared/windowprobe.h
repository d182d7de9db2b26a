#pragma once

#include "mainwindow.h"

#include <QMediaPlayer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

// Reads the window's melody state and drives it the way its timer does.
class WindowProbe
{
public:
    explicit WindowProbe(MainWindow &window) : w(window) {}

    const QList<int> &lineLengths() const { return w.lineLengths; }
    int maxLength() const { return w.maxLength; }
    int stepIndex() const { return w.stepIndex; }
    const QTimer &timer() const { return w.timer; }
    const std::array<QMediaPlayer *, 10> &players() const { return w.players; }

    template<typename T>
    T *widget(const char *name) const { return w.findChild<T *>(QLatin1String(name)); }

    // Puts a text into the editor and presses Convert, as a user would.
    void convert(const QString &text)
    {
        widget<QTextEdit>("textEdit")->setPlainText(text);
        QTest::mouseClick(widget<QPushButton>("pushButton"), Qt::LeftButton);
    }
    // One tick of the step timer, without waiting 250 ms for it.
    void step() { w.onTimeOut(); }
    // Moves the tune on to a later line without playing the ones between.
    void skipTo(int line) { w.stepIndex = line; }

private:
    MainWindow &w;
};
