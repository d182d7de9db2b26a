#include "mainwindow.h"

#include "scaledratio.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QMediaContent>
#include <QMediaPlayer>
#include <QStringList>
#include <QUrl>

namespace {

constexpr int stepMilliseconds = 250;
// The longest line plays the top clip, 52; shorter ones scale down to 16.
constexpr int noteSteps = 37;
constexpr int lowestClipBelow = 15;
constexpr int progressScale = 1000;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new MainWindowForm)
{
    ui->setupUi(this);
    ui->statusBar->showMessage(tr("Ostrigan"), 0);

    // A coarse timer lets the beat wander by several milliseconds.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &MainWindow::onTimeOut);

    // The players live as long as the process: a clip may still be ringing
    // when the window goes.
    for (QMediaPlayer *&player : players) {
        player = new QMediaPlayer(nullptr, QMediaPlayer::Flags());
        player->setVolume(100);
    }
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::on_pushButton_clicked()
{
    maxLength = 0;
    stepIndex = 0;
    lineLengths = QList<int>();

    // The defaults keep empty parts, so a blank line is a step (a rest) too.
    const QStringList lines = ui->textEdit->toPlainText().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int length = line.size();
        lineLengths.append(length);
        if (length > maxLength)
            maxLength = length;
    }
    timer.start(stepMilliseconds);
}

void MainWindow::onTimeOut()
{
    const int length = lineLengths.at(stepIndex);
    const int scaled = scaledRatio(length, maxLength, noteSteps);
    const int note = scaled <= 0 ? scaled : scaled + lowestClipBelow;
    qDebug() << note;

    const QUrl clip(QStringLiteral("qrc:/piano/piano/%1.mp3").arg(note), QUrl::TolerantMode);
    QMediaPlayer *player = players[std::size_t(stepIndex) % players.size()];
    player->setMedia(QMediaContent(clip));
    player->play();

    ++stepIndex;
    if (stepIndex >= lineLengths.size())
        timer.stop();
    ui->progressBar->setValue(scaledRatio(stepIndex, lineLengths.size(), progressScale));
}
