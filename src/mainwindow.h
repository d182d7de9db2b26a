#pragma once

#include <QList>
#include <QMainWindow>
#include <QTimer>

#include <array>

class QMediaPlayer;

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
QT_END_NAMESPACE

// The form built from mainwindow.ui. uic names it after the form's class,
// which also makes "MainWindow" the translation context of its texts.
using MainWindowForm = Ui::MainWindow;

// The program's one window: an editor holding a text, and a Convert button
// that plays the text as a melody, one line every 250 ms.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

private slots:
    // Convert: measures every line of the editor's text and starts the tune.
    void on_pushButton_clicked();
    // One tick of the tune: plays the next line's note.
    void onTimeOut();

private:
    friend class WindowProbe; // lets the tests look at the melody state

    QTimer timer;
    QList<int> lineLengths;
    int maxLength = 0;
    int stepIndex = 0;
    // Notes ring for about 2 s; ten players, used in turn, let each clip play out.
    std::array<QMediaPlayer *, 10> players;
    MainWindowForm *ui;
};
