#include "mainwindow.h"

#include "clipaddress.h"
#include "largetextedit.h"
#include "notes.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QMediaContent>
#include <QMediaPlayer>
#include <QUrl>
#include <QVector>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new MainWindowForm)
{
    ui->setupUi(this);
    // Convert waits until a large paste has all gone in.
    connect(ui->textEdit, &LargeTextEdit::pastingChanged, ui->pushButton, &QWidget::setDisabled);
    ui->statusBar->showMessage(tr("Ostrigan"), 0);

    // A coarse timer lets the beat wander by several milliseconds.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &MainWindow::onTimeOut);

    // The players are the window's own but have no parent: the window lets
    // them go only when it goes itself (see ~MainWindow).
    for (QMediaPlayer *&player : players) {
        player = new QMediaPlayer(nullptr, QMediaPlayer::Flags());
        player->setVolume(100);
    }
}

MainWindow::~MainWindow()
{
    // The program ends with its window, so stopping a clip still ringing is
    // not heard; a player left to the end of the process is torn down after
    // the application object, which crashes on Windows.
    for (QMediaPlayer *player : players) {
        player->stop();
        delete player;
    }
    delete ui;
}

void MainWindow::on_pushButton_clicked()
{
    maxLength = 0;
    stepIndex = 0;
    lineLengths = QList<int>();

    // Only the lengths matter: views into the text spare copying every line
    // of a long paste. Empty parts are kept, so a blank line is a rest.
    const QString text = ui->textEdit->toPlainText();
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    lineLengths.reserve(lines.size());
    for (const QStringRef &line : lines) {
        const int length = line.size();
        lineLengths.append(length);
        if (length > maxLength)
            maxLength = length;
    }
    timer.start(stepMilliseconds);
}

void MainWindow::onTimeOut()
{
    const int note = noteOfLine(lineLengths.at(stepIndex), maxLength);
    qDebug() << note;

    QMediaPlayer *player = players[std::size_t(stepIndex) % players.size()];
    player->setMedia(QMediaContent(clipUrl(note)));
    player->play();

    ++stepIndex;
    if (stepIndex >= lineLengths.size())
        timer.stop();
    ui->progressBar->setValue(progressAfter(stepIndex, lineLengths.size()));
}
