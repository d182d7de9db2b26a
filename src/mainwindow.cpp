#include "mainwindow.h"

#include "audiooutput.h"
#include "clipaddress.h"
#include "clips.h"
#include "largetextedit.h"
#include "notes.h"
#include "profile.h"
#include "ui_mainwindow.h"

#include <QAudioDecoder>
#include <QDebug>
#include <QFile>
#include <QMediaContent>
#include <QMediaPlayer>
#include <QUrl>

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

    // Each player takes its sound output as it is made.
    chooseAudioOutput();
    // The players are the window's own but have no parent: the window lets
    // them go only when it goes itself (see ~MainWindow).
    for (QMediaPlayer *&player : players) {
        player = new QMediaPlayer(nullptr, QMediaPlayer::Flags());
        player->setVolume(100);
    }
    warmUp();
}

void MainWindow::warmUp()
{
    // The first clip ever played waits while GStreamer loads its plugins and
    // reaches the sound server, which makes the first note late. Decoding
    // the start of a clip loads the MP3 plugins; once that works, a clip is
    // prepared on the last player, which reaches the sound server: a
    // prepared clip waits, paused and silent, until that player's turn
    // replaces it. Where nothing can decode the clips, nothing more is done.
    auto *clip = new QFile(QString::fromStdString(clipResourcePath(1)), this);
    auto *decoder = new QAudioDecoder(this);
    const auto finish = [clip, decoder] {
        decoder->disconnect();
        decoder->deleteLater();
        clip->deleteLater();
    };
    connect(decoder, &QAudioDecoder::bufferReady, this, [this, finish] {
        finish();
        QMediaPlayer *last = players.back();
        if (last->media().isNull()) // not once the tune has come to it
            last->setMedia(QMediaContent(clipUrl(1)));
    });
    connect(decoder, QOverload<QAudioDecoder::Error>::of(&QAudioDecoder::error), this, finish);
    if (clip->open(QIODevice::ReadOnly)) {
        decoder->setSourceDevice(clip);
        decoder->start();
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
    const QString text = ui->textEdit->toPlainText();
    const LineProfile profile = lineProfile(text.utf16(), std::size_t(text.size()));
    lineLengths = QList<int>(profile.lengths.begin(), profile.lengths.end());
    maxLength = profile.longest;
    stepIndex = 0;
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
